// SPDX-License-Identifier: GPL-3.0-or-later
// sample-suite DIR: writes a sample installation of the suite into DIR for the demo and for
// trying the tool without the real products.
#include "SampleSuite.h"

#include <exception>
#include <iostream>
#include <string_view>

namespace {

const char kHelp[] = R"(Aufruf: sample-suite VERZEICHNIS

Schreibt eine Beispielinstallation der Zelvo-Programme (Programmdateien mit Versionen,
Zusatzmodule, Profil- und Benutzertabellen) nach VERZEICHNIS, zum Ausprobieren von
Rechtewart ohne die echten Programme. VERZEICHNIS wird angelegt, wenn es fehlt; ein
Verzeichnis, das etwas anderes als eine frühere Beispielinstallation enthält, bleibt
unverändert.

  sample-suite --help    diese Hilfe
)";

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kHelp;
        return 0;
    }
    // A name that starts with "-" is a mistyped option far more often than a directory; "./-x"
    // still names such a directory.
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        std::cerr << "Aufruf: sample-suite VERZEICHNIS (Hilfe: sample-suite --help)\n";
        return 2;
    }
    try {
        rw::samplesuite::writeSampleInstallation(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "sample-suite: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
