#pragma once
// The hook through which a mobile build receives the file the system asked
// the app to open. Desktop builds have no such file.

#include <optional>

#include <QString>
#include <QCoroTask>

class LaunchIntent {
public:
    static QCoro::Task<std::optional<QString>> consumeAndroidLaunchPath();
};
