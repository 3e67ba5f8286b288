/* A stand-in engine library for the console program's tests: every export
 * appends one line naming itself and its arguments to the file that
 * FAKE_QLPVL_CALLS names, and returns FAKE_QLPVL_RESULT (default 0).
 * FAKE_QLPVL_WRITE_LOG makes the process exports write the log file named
 * by a SETLOGFILENAME entry, as the real engine does.
 * FAKE_QLPVL_RECORD_TUNABLES makes ProcessImage also record the
 * GLIBC_TUNABLES value the program runs with. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The engine's public header: a definition here that drifts from it does
 * not compile. */
#include "qlpvl.h"

static int Result(void) {
  const char* r = getenv("FAKE_QLPVL_RESULT");
  return r ? atoi(r) : 0;
}

static void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
#include <stdarg.h>
static void Record(const char* format, ...) {
  const char* path = getenv("FAKE_QLPVL_CALLS");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

static void WriteLog(const char* options) {
  if (!getenv("FAKE_QLPVL_WRITE_LOG") || !options) return;
  const char* p = strstr(options, "SETLOGFILENAME:");
  if (!p) return;
  p += strlen("SETLOGFILENAME:");
  char path[1024];
  size_t n = strcspn(p, ";");
  if (n >= sizeof path) return;
  memcpy(path, p, n);
  path[n] = '\0';
  FILE* f = fopen(path, "a");
  if (!f) return;
  fputs("log line with 100% literal text\r\n", f);
  fclose(f);
}

QLPVL_API int QLPVL_STDCALL ProcessImage(const char* s, const char* t, const char* o) {
  Record("ProcessImage|%s|%s|%s", s, t, o);
  if (getenv("FAKE_QLPVL_RECORD_TUNABLES")) {
    const char* tunables = getenv("GLIBC_TUNABLES");
    Record("Tunables|%s", tunables ? tunables : "(none)");
  }
  WriteLog(o);
  return Result();
}
QLPVL_API int QLPVL_STDCALL GetPVLVersion(char* buffer, int size) {
  snprintf(buffer, (size_t)size, "%s", "9.8.7.6");
  return 7;
}
QLPVL_API int QLPVL_STDCALL GetTIFFFrameCount(const char* p) { (void)p; return -1; }
QLPVL_API int QLPVL_STDCALL GetImageDimension(const char* p, int* a, int* b, int* c, int* d, int* e) {
  (void)p; (void)a; (void)b; (void)c; (void)d; (void)e; return -1;
}
QLPVL_API int QLPVL_STDCALL GuessImageFormatStrict(const char* p) { (void)p; return -1; }
QLPVL_API int QLPVL_CDECL GetImageFromClipboard(const char* p, int a, int b, int c) { (void)p; (void)a; (void)b; (void)c; return 1; }
QLPVL_API int QLPVL_CDECL CopyImageToClipboard(const char* p, int a) { (void)p; (void)a; return 1; }
QLPVL_API int QLPVL_STDCALL ConvertImage(const char* s, const char* t, int f, const char* o) {
  Record("ConvertImage|%s|%s|%d|%s", s, t, f, o);
  return Result();
}
QLPVL_API int QLPVL_STDCALL GetPVLMajorVersion(void) { return 9; }
QLPVL_API int QLPVL_STDCALL GetPVLMinorVersion(void) { return 8; }
#ifndef FAKE_WITHOUT_BUILD_NUMBER
QLPVL_API int QLPVL_STDCALL GetPVLBuildNumber(void) { return 6; }
#endif
QLPVL_API int QLPVL_STDCALL RotatePVLImage(const char* s, const char* t, int m, int b, int c, int d, const char* o) {
  Record("RotatePVLImage|%s|%s|%d|%d|%d|%d|%s", s, t, m, b, c, d, o);
  return Result();
}
QLPVL_API int QLPVL_STDCALL GetLastPVLError(char* buffer, int size) {
  snprintf(buffer, (size_t)size, "%s", "disk 100% full");
  return 4110;
}
QLPVL_API int QLPVL_STDCALL CopyPVLImage(const char* s, const char* t, const char* o) {
  Record("CopyPVLImage|%s|%s|%s", s, t, o);
  return Result();
}
QLPVL_API int QLPVL_STDCALL MovePVLImage(const char* s, const char* t, const char* o) {
  Record("MovePVLImage|%s|%s|%s", s, t, o);
  return Result();
}
QLPVL_API int QLPVL_STDCALL SetPVLExifOrientation(const char* s, int v, const char* o) {
  Record("SetPVLExifOrientation|%s|%d|%s", s, v, o);
  return Result();
}
