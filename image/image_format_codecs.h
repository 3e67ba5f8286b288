// The adapters that give the kit's header readers and writers the uniform
// calls of the format table's rows (image_format_table.h). Each one is the
// kit call of one format with the arguments that format takes.
#pragma once

#include "image/image_format_table.h"

namespace pvl::image::codecs {

// ---- header readers ---------------------------------------------------------
bool JPEGHeader(pvl::imaging::Source& source, FileHeader& header, pvl::imaging::Density* density);
bool BMPHeader(pvl::imaging::Source& source, FileHeader& header, pvl::imaging::Density* density);
bool PCXHeader(pvl::imaging::Source& source, FileHeader& header, pvl::imaging::Density* density);
bool PNGHeader(pvl::imaging::Source& source, FileHeader& header, pvl::imaging::Density* density);
bool TIFFHeader(pvl::imaging::Source& source, FileHeader& header, pvl::imaging::Density* density);
bool TGAHeader(pvl::imaging::Source& source, FileHeader& header, pvl::imaging::Density* density);
bool PSDHeader(pvl::imaging::Source& source, FileHeader& header, pvl::imaging::Density* density);
bool WBMPHeader(pvl::imaging::Source& source, FileHeader& header, pvl::imaging::Density* density);
bool GIFHeader(pvl::imaging::Source& source, FileHeader& header, pvl::imaging::Density* density);
// Metafiles are not measured from a source: the file facts give them a
// stand-in of 100 x 100 at 24 bits without reading (LoadPictureFile and Load
// draw them by name instead).
bool MetafileStandInHeader(pvl::imaging::Source& source, FileHeader& header,
                           pvl::imaging::Density* density);

// ---- depths from a header ---------------------------------------------------
// The header's bits per pixel as they are.
uint32_t HeaderBits(const FileHeader& header);
// The depth variant of a file by its bits: 1, 8 for 2 to 8 bits (and 0),
// else the bits.
uint32_t HeldDepthOfBits(const FileHeader& header);
// PNG held as: 1 for bit depth 1; 32 with alpha; 8 for palette or grey of at
// most 8 bits; else 24.
uint32_t PNGHeldDepth(const FileHeader& header);
// PNG file facts: 1 for bit depth 1; 32 with alpha; 8 for a palette of at
// most 8 bits (grey stays 24); else 24.
uint32_t PNGInfoDepth(const FileHeader& header);
// PSD: 8 for the colour modes bitmap, grey, indexed and duotone; else 24.
uint32_t PSDDepth(const FileHeader& header);
uint32_t OneBit(const FileHeader& header);

// ---- writers ----------------------------------------------------------------
int32_t WriteJPEGColour(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteJPEGGrey(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteBMP24(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteBMP8(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteBMP1(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WritePCX24(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WritePCX8(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WritePNGRGB(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WritePNGRGBA(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WritePNG8(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WritePNG1(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteTIFF24(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteTIFF32(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteTIFF8(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteTIFF1(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteTGA24(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteTGA32(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteTGA8(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WritePSD24(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WritePSD8(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteWMF(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteEMF(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteWBMP(pvl::imaging::Dest& dest, const PixelsToWrite& out);
int32_t WriteGIF(pvl::imaging::Dest& dest, const PixelsToWrite& out);

}  // namespace pvl::image::codecs
