// The English edition's host texts.
#include "lang/host_texts.h"

// Gives HostTexts its English values, in the same order as the German table, keeping the %u
// placeholder.
const HostTextTable HostTexts = {
    "lupor-en",
    "Write error: the output is incomplete.",
    "LUPOR_DRIVES is malformed: ",
    "LUPOR_OUTPUT is malformed: ",
    " is neither \"dos\" nor \"text\"",
    "LUPOR_THREADS must be a number from 1 to %u",
};
