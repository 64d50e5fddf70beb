// Every platform but Windows: there is no registry to write. The association
// runs only for an executable named kro_e_player.exe, so this answer is
// never asked for by the player itself.

#include "platform/windows_file_association.h"

std::string FileAssociationRegistry::setDefaultValue(std::u16string_view, std::u16string_view)
{
    return "no registry on this platform";
}
