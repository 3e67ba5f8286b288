// Per-thread start-up and shutdown of the imaging kit.
//
// The kit keeps its settings, last error and carried metadata per thread.
// IS40_Initialize is cheap and idempotent; every image object calls it when
// made. IS40_Shutdown drops the thread's carried metadata and settings.
#pragma once

void IS40_Initialize();
void IS40_Shutdown();
bool IS40_IsInitialized();
