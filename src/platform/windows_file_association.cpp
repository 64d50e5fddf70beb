/*
 * Builds the texts of the file association without touching the registry: the quoted open command,
 * then the key and value pairs that use it.
 */
#include "platform/windows_file_association.h"

std::u16string FileAssociationRegistry::openCommand(std::u16string_view executablePath)
{
    std::u16string command;
    // Seven more units: the opening quote and the six of the closing quote, space and quoted %1.
    command.reserve(executablePath.size() + 7);
    command += u'"';
    command += executablePath;
    command += u"\" \"%1\"";
    return command;
}

std::vector<FileAssociationRegistry::DefaultValue> FileAssociationRegistry::defaultValues(std::u16string_view executablePath)
{
    const std::u16string classes = u"Software\\Classes\\";
    const std::u16string progIdKey = classes + std::u16string(progId);
    const std::u16string command = openCommand(executablePath);
    // Both command keys get the same text; the extensions hold just the ProgID.
    return {
        {progIdKey, u"KRO-E Project"},
        {progIdKey + u"\\shell\\open\\command", command},
        {classes + u"Applications\\kro_e_player.exe\\shell\\open\\command", command},
        {classes + u".ekro", std::u16string(progId)},
        {classes + u".vede", std::u16string(progId)},
        {classes + u".tpxproj", std::u16string(progId)},
    };
}
