#pragma once
// Makes the preferences store, the platform folders and the file-open dialog
// usable before the shell starts.

void registerPlatformPlugins();
