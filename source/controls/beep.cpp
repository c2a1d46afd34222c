// The click-sound hook: the program plays no click sound.
#include "controls/beep.h"

int PlayKeyBeep(BOOL) { return 0; }
