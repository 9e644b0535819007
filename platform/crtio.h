// The C library's file calls under the platform's path rules: drive letters,
// backslashes, code page 850 names. Streams are the host C library's own.
#pragma once

#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

FILE* CrtOpen(const char* path, const char* mode);
int CrtSeek(FILE* file, long offset, int origin);
long CrtTell(FILE* file);
size_t CrtRead(void* buffer, size_t size, size_t count, FILE* file);
size_t CrtWrite(const void* buffer, size_t size, size_t count, FILE* file);
int CrtClose(FILE* file);
int CrtStat(const char* path, struct stat* info);
int CrtMkdir(const char* path);
int CrtUtime(const char* path, const struct utimbuf* times);
int CrtRemove(const char* path);
int CrtRename(const char* from, const char* to);
