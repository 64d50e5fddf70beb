#pragma once
// Shows documents in test failure messages and parses fixtures.

#include <QByteArray>
// QCOMPARE of two documents weighs every qCompare overload, the qfloat16
// one too, and a document converts to anything: the type must be complete.
#include <QFloat16>
#include <QTest>

#include "common/doc_values.h"

namespace QTest {
template <>
inline char* toString(const Json& value)
{
    return qstrdup(value.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}
} // namespace QTest

namespace JsonTestUtil {

inline Json parse(const QByteArray& text)
{
    return Json::parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

} // namespace JsonTestUtil
