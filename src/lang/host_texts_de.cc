// The German edition's host texts.
#include "lang/host_texts.h"

const HostTextTable HostTexts = {
    "lupor",
    "Schreibfehler: die Ausgabe ist unvollst\xC3\xA4ndig.",
};
