// Settings in place of the Windows registry.
//
// Keys live in INI-style files: a section per key path, such as
// "[SOFTWARE\Brantholme\Viewer]", one "name=value" line per value, and "@"
// for a key's default value.
// A 32-bit number is written "dword:0000002a"; any other value is a text,
// written as it is or, when it needs it, in double quotes with \\ \" \n \r \t
// escapes. Names compare without regard to case. The system-wide file is read
// first, then the per-user one ($XDG_CONFIG_HOME/Brantholme/registry.ini),
// whose values take over; only the per-user file is written, atomically.
// The standard keys "SOFTWARE" and
// "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths" always exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The system-wide settings file (/etc/brantholme/registry.ini).
extern char Registry_System_File[256];

// The install folder of a program: the "Path" value of its "App Paths" key
// (the name with ".exe"), else the folder of its default value; a '/' is
// appended. Written into the result (of the given size, cut to fit); 1 on
// success, 0 after reporting when there is no such key or value.
int Registry_Get_Path(const char* program, char* result, size_t size);

// Values under SOFTWARE\Brantholme\<key>.
int Registry_Get_Value_Int(const char* key, const char* name, int32_t* value);
// The text in a static text of 2048 bytes, rebuilt by every call; null on failure.
const char* Registry_Get_Value_String(const char* key, const char* name);
int Registry_Set_Value_Int(const char* key, const char* name, int32_t value);
int Registry_Set_Value_String(const char* key, const char* name, const char* text);

// The per-user settings file.
std::string Registry_User_File();
