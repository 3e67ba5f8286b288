/* qlpvl.h - the exported functions of libqlpvl.so, the Pictavel engine
 * library: importing an image into a rich-text field of a note-store
 * document, processing, converting, turning, copying and moving image files,
 * questions about image files, the clipboard, the library's version and the
 * last error.
 *
 * Conventions shared by every function:
 * - Strings are NUL-terminated UTF-8 texts owned by the caller; a null
 *   pointer reads as the empty text. The library keeps no pointer after it
 *   returns.
 * - Output buffers are owned by the caller, who passes their size in bytes;
 *   the library writes at most that many bytes into them.
 * - Every function returns an int: 0 is success for the operations, other
 *   values name the step or the error. Errors met on the way are also kept
 *   as the last error (GetLastPVLError) under the product's registry key.
 * - Every call runs on the caller's thread, builds what it needs for that
 *   one call and releases it before it returns; no state is kept between
 *   calls.
 *
 * Build against it with: cc prog.c $(pkg-config --cflags --libs qlpvl)
 */
#ifndef QLPVL_H
#define QLPVL_H

/* Calling conventions of the exports. They only mean something on 32-bit
 * x86; on x86_64 there is one convention and both expand to nothing. */
#if defined(__i386__) && defined(__GNUC__)
#define QLPVL_STDCALL __attribute__((stdcall))
#define QLPVL_CDECL __attribute__((cdecl))
#else
#define QLPVL_STDCALL
#define QLPVL_CDECL
#endif

#if defined(__GNUC__)
#define QLPVL_API __attribute__((visibility("default")))
#else
#define QLPVL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Import into a note-store document. Server is "" or "local"; database is
 * a path under the data directory (or absolute) or a replica ID; unid is the
 * document's universal ID (32 hex digits); field the rich-text item;
 * options the import-option text ("NAME:value;NAME:value"). */

/* Embeds the processed picture in `field`. 0 done; otherwise the engine's
 * error number (its message is the last error) or a note-store status. */
QLPVL_API int QLPVL_STDCALL ImportImage(const char* server, const char* database, const char* unid,
                                        const char* field, const char* source, const char* options);

/* As ImportImage, but attaches the processed file to `field` instead of
 * embedding the picture. Same results. */
QLPVL_API int QLPVL_STDCALL AttachImage(const char* server, const char* database, const char* unid,
                                        const char* field, const char* source, const char* options);

/* Renders a width x height JPEG of `source` and stores it as the image
 * resource `resourceName`, then imports as ImportImage does. ImportImage's
 * results, or 999 when the rendering failed. */
QLPVL_API int QLPVL_STDCALL ImportImageAsResource(const char* server, const char* database, const char* unid,
                                                  const char* resourceName, int width, int height,
                                                  const char* field, const char* source, const char* options);

/* Image files. A target without a folder goes into the source's folder;
 * $(...) variables in it are filled from the source. */

/* Runs the option pipeline on `source` and writes the result to `target`.
 * 0 done, else the pipeline's error number. */
QLPVL_API int QLPVL_STDCALL ProcessImage(const char* source, const char* target, const char* options);

/* Re-saves `source` as `target` in public format `format` (JPEG 0, BMP 2,
 * PNG 6, TIFF 8, GIF 21 ...; -1 or 99: by the target's extension).
 * 0 done, 1 source unreadable or no format, 2 save failed. */
QLPVL_API int QLPVL_STDCALL ConvertImage(const char* source, const char* target, int format,
                                         const char* options);

/* Mode 0 turns clockwise, 1 counter-clockwise, 2 flips vertically,
 * 3 horizontally, 9 by the EXIF orientation, -1 copies the metadata only;
 * b, c and d pass to the rotation unchanged (0). 0 done, 1 failed (last
 * error 4100 or 4101). */
QLPVL_API int QLPVL_STDCALL RotatePVLImage(const char* source, const char* target, int mode, int b, int c,
                                           int d, const char* options);

/* Writes the EXIF orientation tag of `path` in place; `options` is not
 * read. 0 done, 1 failed (last error 4130). */
QLPVL_API int QLPVL_STDCALL SetPVLExifOrientation(const char* path, int orientation, const char* options);

/* Copies `source` to `target`, replacing a file there. 0 done, 1 failed
 * (last error 4110 with the system's message). */
QLPVL_API int QLPVL_STDCALL CopyPVLImage(const char* source, const char* target, const char* options);

/* Moves `source` to `target`, replacing a file there. 0 done, 1 failed
 * (last error 4120 with the system's message). */
QLPVL_API int QLPVL_STDCALL MovePVLImage(const char* source, const char* target, const char* options);

/* The library and the last error. */

/* The last error number (0 when none is stored); the caller's `buffer` of
 * `size` bytes is cleared and receives at most size - 1 bytes of its
 * message. */
QLPVL_API int QLPVL_STDCALL GetLastPVLError(char* buffer, int size);

/* Writes the dotted version text ("1.0.0.0") into the caller's `buffer`
 * (at most size - 1 bytes and a NUL); returns the text's full length, 0
 * when the library's file cannot be read. */
QLPVL_API int QLPVL_STDCALL GetPVLVersion(char* buffer, int size);

/* The parts of the library's version, read when it was loaded. */
QLPVL_API int QLPVL_STDCALL GetPVLMajorVersion(void);
QLPVL_API int QLPVL_STDCALL GetPVLMinorVersion(void);
QLPVL_API int QLPVL_STDCALL GetPVLBuildNumber(void);

/* Questions about image files. */

/* The number of pages of a 1-bit or 8-bit TIFF file; -1 for any other
 * file. */
QLPVL_API int QLPVL_STDCALL GetTIFFFrameCount(const char* path);

/* 1 and the caller's five ints filled (width, height, bits per pixel, X and
 * Y resolution as stored in the file; a null pointer is skipped); -1 when
 * the file is no image, the ints untouched. */
QLPVL_API int QLPVL_STDCALL GetImageDimension(const char* path, int* width, int* height, int* bitsPerPixel,
                                              int* xResolution, int* yResolution);

/* The public format number of the file's content (see ConvertImage), 24
 * PDF, 22 EPS or 23 PS by the name; -1 when unknown. */
QLPVL_API int QLPVL_STDCALL GuessImageFormat(const char* path);

/* As GuessImageFormat, but -1 when the file cannot be read in full. */
QLPVL_API int QLPVL_STDCALL GuessImageFormatStrict(const char* path);

/* The clipboard (these two use the caller-cleanup convention). */

/* Saves the clipboard's image to `path` in the format of its extension
 * (jpg, gif, bmp, ico, png, psd, psp, tga, tif); `ignored` is not read, a
 * and b pass to the paste (0). 0 saved, 1 nothing pasted, 2 extension not
 * supported, 3 save failed. */
QLPVL_API int QLPVL_CDECL GetImageFromClipboard(const char* path, int ignored, int a, int b);

/* Places the image file `path` on the clipboard; b passes to the copy (0).
 * 0 copied, 1 file not loaded, 2 copy failed. */
QLPVL_API int QLPVL_CDECL CopyImageToClipboard(const char* path, int b);

/* Lets the user choose a folder, starting at `startFolder`; the caller's
 * `buffer` is cleared and receives at most size - 1 bytes of the chosen
 * path. The path's length, 0 when cancelled or no dialog can be shown. */
QLPVL_API int QLPVL_STDCALL BrowseForDirectory(const char* title, const char* startFolder, char* buffer,
                                               int size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QLPVL_H */
