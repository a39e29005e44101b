// The English edition's host texts.
#include "lang/host_texts.h"

const HostTextTable HostTexts = {
    "lupor-en",
    "Write error: the output is incomplete.",
};
