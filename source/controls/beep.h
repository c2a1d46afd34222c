// The click-sound hook the buttons, pages and main dialog call on every press.
#pragma once

#include "platform/core/types.h"

// Makes no sound; returns 0.
int PlayKeyBeep(BOOL bEnable);
