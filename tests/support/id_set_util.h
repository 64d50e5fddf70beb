#pragma once
// Builds visible-page sets for tests from a list of ids.

#include <QStringList>

#include "emulator/document/ordered_id_set.h"

inline OrderedIdSet idSet(const QStringList& ids)
{
    OrderedIdSet set;
    for (const QString& id : ids)
        set.insert(id.toStdString());
    return set;
}
