// The named mutex "Protected Region" that guards the libraries' shared
// caches, result rings and per-thread tables.
//
// Until Mutex_Access_Init creates it, Start and Stop return at once. Once
// created it is a process-wide recursive mutex: a thread that holds it takes
// it again at once and releases it as often as it took it. A Start that
// times out reports the deadlock and lets its caller go on unguarded; the
// matching Stop then releases nothing.
#pragma once

#include <cstdint>

extern void* Mutex_Handle;
// How long Mutex_Access_Start waits before it reports a deadlock.
extern uint32_t Mutex_Timeout_Ms;

void Mutex_Access_Init();
void Mutex_Access_Cleanup();
void Mutex_Access_Start();
void Mutex_Access_Stop();
