// Marks the few functions a deliverable exports; everything else is hidden
// (the build compiles with -fvisibility=hidden). The Windows calling
// conventions have no meaning on x86_64, so there is no convention macro.
#pragma once

#define PVL_EXPORT extern "C" __attribute__((visibility("default")))
