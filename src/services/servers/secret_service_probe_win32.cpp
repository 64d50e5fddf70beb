#include "services/servers/secret_service_probe.h"

// The Credential Manager is always there and never prompts.
QCoro::Task<SecretServiceProbe::Answer> SecretServiceProbe::check(std::chrono::milliseconds)
{
    co_return Answer{true, QString(), false};
}
