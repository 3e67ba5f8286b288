/* An outside C program on the installed engine library: converts a picture
 * to PNG, then imports the PNG into a document of a note-store database.
 *   convert_and_import <picture> <png to write> <database> <document UNID>
 */
#include <qlpvl.h>
#include <stdio.h>

int main(int argc, char** argv) {
  char message[512];
  int width = 0, height = 0, bits = 0, xres = 0, yres = 0;
  int rc;
  if (argc != 5) {
    fprintf(stderr, "usage: %s picture png database unid\n", argv[0]);
    return 2;
  }
  rc = ConvertImage(argv[1], argv[2], 6, "");
  printf("ConvertImage returned %d\n", rc);
  if (rc != 0) return 1;
  if (GuessImageFormat(argv[2]) != 6 || GetImageDimension(argv[2], &width, &height, &bits, &xres, &yres) != 1) {
    fprintf(stderr, "the converted file is no PNG\n");
    return 1;
  }
  printf("PNG %dx%d, %d bits\n", width, height, bits);
  rc = ImportImage("", argv[3], argv[4], "Body", argv[2], "RESIZE:160,120;SETLOGLEVEL:2");
  printf("ImportImage returned %d\n", rc);
  if (rc != 0) {
    int number = GetLastPVLError(message, (int)sizeof message);
    fprintf(stderr, "last error %d: %s\n", number, message);
    return 1;
  }
  return 0;
}
