// The German edition's host texts.
#include "lang/host_texts.h"

// Fills the HostTexts table by position, so the strings must stay in the order the table declares.
const HostTextTable HostTexts = {
    "lupor",
    "Schreibfehler: die Ausgabe ist unvollst\xC3\xA4ndig.",
    "LUPOR_DRIVES ist fehlerhaft: ",
    "LUPOR_OUTPUT ist fehlerhaft: ",
    " ist weder \"dos\" noch \"text\"",
    "LUPOR_THREADS muss eine Zahl von 1 bis %u sein",
};
