// The EXIF and IPTC tag tables: one row per tag the metadata library knows
// by name. Each table is an X-macro list, so the per-tag accessors of the
// library (cEXIF_Put<Tag>, cIPTC_Put<Tag>, cIPTC_Get<Tag>, cIPTC_Get<Tag>_Count),
// the display names it reports and the engine's own tag tables are all
// generated from these rows and can never drift apart.
//
// EXIF row: X(ident, "tag name", "display name", number, TYPE, "exiv2 key", component)
//   ident      C identifier used to form the accessor name (equals the tag name
//              for every settable row)
//   TYPE       TEXT (wide text), SHORT (16-bit), DOUBLE, LONG (32-bit) or NONE
//              (not settable: the row only names a value when it is reported)
//   exiv2 key  where the value lives, or nullptr when no single tag holds it
//   component  index of the value inside a multi-valued tag, -1 for the whole tag
//
// IPTC row: X(ident, "tag name", "display name", dataset, TYPE)
//   TYPE       TEXT (one text) or LIST (a repeatable list of texts); all
//              datasets live in the application record (2).
#pragma once

#include <cstdint>

// Value types as the tables number them.
enum : int32_t {
  // Text in either table: an EXIF TEXT row is set as wide text, and an IPTC TEXT row holds one
  // text for its dataset. Being zero, TEXT is also what a zero-initialised type field reads as.
  // The part after PVL_TAGTYPE_ is the token the rows write in their TYPE column, so a row's TEXT,
  // SHORT, DOUBLE, LONG, LIST or NONE names one of these constants. TEXT rows range from free text
  // such as Artist or ImageDescription to short codes such as GPSLatitudeRef.
  PVL_TAGTYPE_TEXT = 0,
  // A 16-bit number, used only in the EXIF table, for example Orientation (274), Flash (37385),
  // ISOSpeed (34855) or GPSAltitudeRef (5). Each SHORT row names its own exiv2 key with component
  // -1, so its value is the whole tag. Tag numbers alone do not place a value, because they repeat
  // across directories: 1 is both InteropIndex and GPSLatitudeRef. It is the exiv2 key, with its
  // Image, Photo, GPSInfo or Iop group, that says where the value lives.
  PVL_TAGTYPE_SHORT = 1,
  // A floating-point value, used only in the EXIF table, for tags such as ExposureTime (33434),
  // FNumber (33437), XResolution (282) or GPSAltitude (6). Every DOUBLE row names a key and
  // addresses the whole tag. SubjectDistance and SubjectDistanceMax share number 37382 and the key
  // Exif.Photo.SubjectDistance, so both rows reach the same exiv2 key rather than two separate
  // values.
  PVL_TAGTYPE_DOUBLE = 2,
  // A 32-bit number, used only in the EXIF table. Most LONG rows address a whole tag, like
  // ColorSpace (40961) or PixelXDimension (40962) and PixelYDimension (40963). SubjectXLocation
  // and SubjectYLocation share tag 41492 and the key Exif.Photo.SubjectLocation, but carry
  // components 0 and 1. Each of those two rows therefore addresses one value inside that
  // multi-valued tag, not the tag as a whole.
  PVL_TAGTYPE_LONG = 3,
  // A repeatable list of texts, used only in the IPTC table: the dataset may occur several times
  // in the application record, one entry per text. Keyword (25), ByLine (80), Contact (118) and
  // SupplementalCategory (20) are LIST rows. City (90) and Headline (105) are TEXT rows, each
  // holding a single text.
  PVL_TAGTYPE_LIST = 4,
  // Negative, unlike every settable type, and used only in the EXIF table. Such a row may still
  // name a key and a component: WhitePointX and WhitePointY are components 0 and 1 of
  // Exif.Image.WhitePoint, and the chromaticity rows are components 0 to 5 of
  // Exif.Image.PrimaryChromaticities. Others, such as MakerNoteSize or FlashMode, name no key at
  // all. GPS_Longitude's ident differs from its tag name "GPS Longitude", since an identifier
  // cannot hold that space.
  PVL_TAGTYPE_NONE = -1,
  // This value lies outside every type a row uses (-1 to 4), so a generated table's end row cannot
  // be mistaken for a tag. No row in either list carries END.
  PVL_TAGTYPE_END = 9,  // type of the row that ends a table
};

// clang-format off
#define PVL_EXIF_TAGS(X) \
  X(ImageDescription, "ImageDescription", "Description", 270, TEXT, "Exif.Image.ImageDescription", -1) \
  X(EXIF_Version, "EXIF_Version", "EXIF Version", 36864, TEXT, "Exif.Photo.ExifVersion", -1) \
  X(ComponentConfiguration, "ComponentConfiguration", "Component Configuration", 37121, TEXT, "Exif.Photo.ComponentsConfiguration", -1) \
  X(RelatedSoundFile, "RelatedSoundFile", "Related Sound File", 40964, TEXT, "Exif.Photo.RelatedSoundFile", -1) \
  X(DateTimeOriginal, "DateTimeOriginal", "Date Time Original", 36867, TEXT, "Exif.Photo.DateTimeOriginal", -1) \
  X(DateTimeDigitized, "DateTimeDigitized", "Date Time Digitized", 36868, TEXT, "Exif.Photo.DateTimeDigitized", -1) \
  X(DateTime, "DateTime", "Date Time", 306, TEXT, "Exif.Image.DateTime", -1) \
  X(SubsecTime, "SubsecTime", "Subsec Time", 37520, TEXT, "Exif.Photo.SubSecTime", -1) \
  X(SubsecTimeOriginal, "SubsecTimeOriginal", "Subsec Time Original", 37521, TEXT, "Exif.Photo.SubSecTimeOriginal", -1) \
  X(SubsecTimeDigitized, "SubsecTimeDigitized", "Subsec Time Digitized", 37522, TEXT, "Exif.Photo.SubSecTimeDigitized", -1) \
  X(SpectralSensitivity, "SpectralSensitivity", "Spectral Sensitivity", 34852, TEXT, "Exif.Photo.SpectralSensitivity", -1) \
  X(CopyrightNotice, "CopyrightNotice", "Photographer Copyright", 33432, TEXT, "Exif.Image.Copyright", -1) \
  X(Artist, "Artist", "Artist", 315, TEXT, "Exif.Image.Artist", -1) \
  X(Make, "Make", "Make", 271, TEXT, "Exif.Image.Make", -1) \
  X(Model, "Model", "Model", 272, TEXT, "Exif.Image.Model", -1) \
  X(Software, "Software", "Software", 305, TEXT, "Exif.Image.Software", -1) \
  X(ImageUniqueID, "ImageUniqueID", "Image Unique ID", 42016, TEXT, "Exif.Photo.ImageUniqueID", -1) \
  X(InteropIndex, "InteropIndex", "InteropIndex", 1, TEXT, "Exif.Iop.InteroperabilityIndex", -1) \
  X(InteropVersion, "InteropVersion", "InteropVersion", 2, TEXT, "Exif.Iop.InteroperabilityVersion", -1) \
  X(InteropFileFormat, "InteropFileFormat", "InteropFileFormat", 4096, TEXT, "Exif.Iop.RelatedImageFileFormat", -1) \
  X(GPSVersion, "GPSVersion", "GPS Version", 0, TEXT, "Exif.GPSInfo.GPSVersionID", -1) \
  X(GPSLatitudeRef, "GPSLatitudeRef", "GPS Latitude Ref", 1, TEXT, "Exif.GPSInfo.GPSLatitudeRef", -1) \
  X(GPSLongitudeRef, "GPSLongitudeRef", "GPS Longitude Ref", 3, TEXT, "Exif.GPSInfo.GPSLongitudeRef", -1) \
  X(GPSSatellites, "GPSSatellites", "GPS Satellites", 8, TEXT, "Exif.GPSInfo.GPSSatellites", -1) \
  X(GPSStatus, "GPSStatus", "GPS Status", 9, TEXT, "Exif.GPSInfo.GPSStatus", -1) \
  X(GPSMeasureMode, "GPSMeasureMode", "GPS Measurement Mode", 10, TEXT, "Exif.GPSInfo.GPSMeasureMode", -1) \
  X(GPSSpeedRef, "GPSSpeedRef", "GPS Speed Ref", 12, TEXT, "Exif.GPSInfo.GPSSpeedRef", -1) \
  X(GPSTrackRef, "GPSTrackRef", "GPS Track Ref", 14, TEXT, "Exif.GPSInfo.GPSTrackRef", -1) \
  X(GPSImgDirectionRef, "GPSImgDirectionRef", "GPS Image Direction Ref", 16, TEXT, "Exif.GPSInfo.GPSImgDirectionRef", -1) \
  X(GPSMapDatum, "GPSMapDatum", "GPS Map Datum", 18, TEXT, "Exif.GPSInfo.GPSMapDatum", -1) \
  X(GPSDestLatitudeRef, "GPSDestLatitudeRef", "GPS Destination Latitude Ref", 19, TEXT, "Exif.GPSInfo.GPSDestLatitudeRef", -1) \
  X(GPSDestBearingRef, "GPSDestBearingRef", "GPS Destination Bearing Ref", 23, TEXT, "Exif.GPSInfo.GPSDestBearingRef", -1) \
  X(GPSDestDistanceRef, "GPSDestDistanceRef", "GPS Destination Distance Ref", 25, TEXT, "Exif.GPSInfo.GPSDestDistanceRef", -1) \
  X(GPSDateStamp, "GPSDateStamp", "GPS Date Stamp", 29, TEXT, "Exif.GPSInfo.GPSDateStamp", -1) \
  X(YCbCrPositioning, "YCbCrPositioning", "YCbCr Positioning", 531, SHORT, "Exif.Image.YCbCrPositioning", -1) \
  X(MeteringMode, "MeteringMode", "Metering Mode", 37383, SHORT, "Exif.Photo.MeteringMode", -1) \
  X(LightSource, "LightSource", "Light Source", 37384, SHORT, "Exif.Photo.LightSource", -1) \
  X(Flash, "Flash", "Flash Fired", 37385, SHORT, "Exif.Photo.Flash", -1) \
  X(ExposureProgram, "ExposureProgram", "Exposure Program", 34850, SHORT, "Exif.Photo.ExposureProgram", -1) \
  X(ISOSpeed, "ISOSpeed", "ISO Speed", 34855, SHORT, "Exif.Photo.ISOSpeedRatings", -1) \
  X(SensingMethod, "SensingMethod", "Sensing Method", 41495, SHORT, "Exif.Photo.SensingMethod", -1) \
  X(FileSource, "FileSource", "File Source", 41728, SHORT, "Exif.Photo.FileSource", -1) \
  X(SceneType, "SceneType", "Scene Type", 41729, SHORT, "Exif.Photo.SceneType", -1) \
  X(Orientation, "Orientation", "Orientation", 274, SHORT, "Exif.Image.Orientation", -1) \
  X(ResolutionUnits, "ResolutionUnits", "Resolution Units", 296, SHORT, "Exif.Image.ResolutionUnit", -1) \
  X(FocalPlaneResolutionUnit, "FocalPlaneResolutionUnit", "Focal Plane Units", 41488, SHORT, "Exif.Photo.FocalPlaneResolutionUnit", -1) \
  X(CustomRendered, "CustomRendered", "Custom Rendered", 41985, SHORT, "Exif.Photo.CustomRendered", -1) \
  X(ExposureMode, "ExposureMode", "Exposure Mode", 41986, SHORT, "Exif.Photo.ExposureMode", -1) \
  X(WhiteBalance, "WhiteBalance", "White Balance", 41987, SHORT, "Exif.Photo.WhiteBalance", -1) \
  X(FocalLengthIn35mmFilm, "FocalLengthIn35mmFilm", "Focal Length 35mm", 41989, SHORT, "Exif.Photo.FocalLengthIn35mmFilm", -1) \
  X(SceneCaptureType, "SceneCaptureType", "Scene Capture Type", 41990, SHORT, "Exif.Photo.SceneCaptureType", -1) \
  X(GainControl, "GainControl", "Gain Control", 41991, SHORT, "Exif.Photo.GainControl", -1) \
  X(Contrast, "Contrast", "Contrast", 41992, SHORT, "Exif.Photo.Contrast", -1) \
  X(Saturation, "Saturation", "Saturation", 41993, SHORT, "Exif.Photo.Saturation", -1) \
  X(Sharpness, "Sharpness", "Sharpness", 41994, SHORT, "Exif.Photo.Sharpness", -1) \
  X(SubjectDistanceRange, "SubjectDistanceRange", "Subject Distance Range", 41996, SHORT, "Exif.Photo.SubjectDistanceRange", -1) \
  X(GPSAltitudeRef, "GPSAltitudeRef", "Altitude Ref", 5, SHORT, "Exif.GPSInfo.GPSAltitudeRef", -1) \
  X(GPSDifferential, "GPSDifferential", "GPS Differential", 30, SHORT, "Exif.GPSInfo.GPSDifferential", -1) \
  X(CompressedBitsPerPixel, "CompressedBitsPerPixel", "Compressed Bits Per Pixel", 37122, DOUBLE, "Exif.Photo.CompressedBitsPerPixel", -1) \
  X(ExposureTime, "ExposureTime", "Exposure Time", 33434, DOUBLE, "Exif.Photo.ExposureTime", -1) \
  X(ShutterSpeed, "ShutterSpeed", "Shutter Speed", 37377, DOUBLE, "Exif.Photo.ShutterSpeedValue", -1) \
  X(ApertureValue, "ApertureValue", "Aperture", 37378, DOUBLE, "Exif.Photo.ApertureValue", -1) \
  X(BrightnessValue, "BrightnessValue", "Brightness Value", 37379, DOUBLE, "Exif.Photo.BrightnessValue", -1) \
  X(ExposureBiasValue, "ExposureBiasValue", "Exposure Bias", 37380, DOUBLE, "Exif.Photo.ExposureBiasValue", -1) \
  X(MaxApertureValue, "MaxApertureValue", "Max Aperture", 37381, DOUBLE, "Exif.Photo.MaxApertureValue", -1) \
  X(SubjectDistance, "SubjectDistance", "Subject Distance (M)", 37382, DOUBLE, "Exif.Photo.SubjectDistance", -1) \
  X(FocalLength, "FocalLength", "Focal Length (mm)", 37386, DOUBLE, "Exif.Photo.FocalLength", -1) \
  X(FNumber, "FNumber", "F Number", 33437, DOUBLE, "Exif.Photo.FNumber", -1) \
  X(FlashEnergy, "FlashEnergy", "Flash Energy", 41483, DOUBLE, "Exif.Photo.FlashEnergy", -1) \
  X(FocalPlaneXResolution, "FocalPlaneXResolution", "Focal Plane X Resolution", 41486, DOUBLE, "Exif.Photo.FocalPlaneXResolution", -1) \
  X(FocalPlaneYResolution, "FocalPlaneYResolution", "Focal Plane Y Resolution", 41487, DOUBLE, "Exif.Photo.FocalPlaneYResolution", -1) \
  X(ExposureIndex, "ExposureIndex", "Exposure Index", 41493, DOUBLE, "Exif.Photo.ExposureIndex", -1) \
  X(XResolution, "XResolution", "X Resolution", 282, DOUBLE, "Exif.Image.XResolution", -1) \
  X(YResolution, "YResolution", "Y Resolution", 283, DOUBLE, "Exif.Image.YResolution", -1) \
  X(SubjectDistanceMax, "SubjectDistanceMax", "Subject Distance Max (M)", 37382, DOUBLE, "Exif.Photo.SubjectDistance", -1) \
  X(DigitalZoomRatio, "DigitalZoomRatio", "Digital Zoom Ratio", 41988, DOUBLE, "Exif.Photo.DigitalZoomRatio", -1) \
  X(Gamma, "Gamma", "Gamma", 42240, DOUBLE, "Exif.Photo.Gamma", -1) \
  X(GPSAltitude, "GPSAltitude", "GPS Altitude", 6, DOUBLE, "Exif.GPSInfo.GPSAltitude", -1) \
  X(GPSDOP, "GPSDOP", "GPS Degree of Precision", 11, DOUBLE, "Exif.GPSInfo.GPSDOP", -1) \
  X(GPSSpeed, "GPSSpeed", "GPS Speed", 13, DOUBLE, "Exif.GPSInfo.GPSSpeed", -1) \
  X(GPSTrack, "GPSTrack", "GPS Track", 15, DOUBLE, "Exif.GPSInfo.GPSTrack", -1) \
  X(GPSImgDirection, "GPSImgDirection", "GPS Image Direction", 17, DOUBLE, "Exif.GPSInfo.GPSImgDirection", -1) \
  X(GPSDestBearing, "GPSDestBearing", "GPS Destination Bearing", 24, DOUBLE, "Exif.GPSInfo.GPSDestBearing", -1) \
  X(GPSDestDistance, "GPSDestDistance", "GPS Destination Distance", 26, DOUBLE, "Exif.GPSInfo.GPSDestDistance", -1) \
  X(ColorSpace, "ColorSpace", "Color Space", 40961, LONG, "Exif.Photo.ColorSpace", -1) \
  X(PixelXDimension, "PixelXDimension", "Pixel Columns", 40962, LONG, "Exif.Photo.PixelXDimension", -1) \
  X(PixelYDimension, "PixelYDimension", "Pixel Rows", 40963, LONG, "Exif.Photo.PixelYDimension", -1) \
  X(SubjectXLocation, "SubjectXLocation", "Subject X Location", 41492, LONG, "Exif.Photo.SubjectLocation", 0) \
  X(SubjectYLocation, "SubjectYLocation", "Subject Y Location", 41492, LONG, "Exif.Photo.SubjectLocation", 1) \
  X(InteropWidth, "InteropWidth", "InteropWidth", 4097, LONG, "Exif.Iop.RelatedImageWidth", -1) \
  X(InteropHeight, "InteropHeight", "InteropHeight", 4098, LONG, "Exif.Iop.RelatedImageLength", -1) \
  X(MakerNoteSize, "MakerNoteSize", "MakerNote Size", 37500, NONE, nullptr, -1) \
  X(MakerNoteOffset, "MakerNoteOffset", "MakerNote Offset", 0, NONE, nullptr, -1) \
  X(WhitePointX, "WhitePointX", "WhitePoint X", 318, NONE, "Exif.Image.WhitePoint", 0) \
  X(WhitePointY, "WhitePointY", "WhitePoint Y", 318, NONE, "Exif.Image.WhitePoint", 1) \
  X(ChromaticityRedX, "ChromaticityRedX", "Chromaticity Red(X)", 319, NONE, "Exif.Image.PrimaryChromaticities", 0) \
  X(ChromaticityRedY, "ChromaticityRedY", "Chromaticity Red(Y)", 319, NONE, "Exif.Image.PrimaryChromaticities", 1) \
  X(ChromaticityGreenX, "ChromaticityGreenX", "Chromaticity Green(X)", 319, NONE, "Exif.Image.PrimaryChromaticities", 2) \
  X(ChromaticityGreenY, "ChromaticityGreenY", "Chromaticity Green(Y)", 319, NONE, "Exif.Image.PrimaryChromaticities", 3) \
  X(ChromaticityBlueX, "ChromaticityBlueX", "Chromaticity Blue(X)", 319, NONE, "Exif.Image.PrimaryChromaticities", 4) \
  X(ChromaticityBlueY, "ChromaticityBlueY", "Chromaticity Blue(Y)", 319, NONE, "Exif.Image.PrimaryChromaticities", 5) \
  X(YCbCrCoefficient1, "YCbCrCoefficient1", "YCbCrCoefficient 1", 529, NONE, "Exif.Image.YCbCrCoefficients", 0) \
  X(YCbCrCoefficient2, "YCbCrCoefficient2", "YCbCrCoefficient 2", 529, NONE, "Exif.Image.YCbCrCoefficients", 1) \
  X(YCbCrCoefficient3, "YCbCrCoefficient3", "YCbCrCoefficient 3", 529, NONE, "Exif.Image.YCbCrCoefficients", 2) \
  X(UserComment, "UserComment", "User Comment", 37510, NONE, "Exif.Photo.UserComment", -1) \
  X(UserCommentSize, "UserCommentSize", "User Comment Size", 0, NONE, nullptr, -1) \
  X(LightSourceTemp, "LightSourceTemp", "Light Source Temp", 0, NONE, nullptr, -1) \
  X(FlashMode, "FlashMode", "Flash Mode", 0, NONE, nullptr, -1) \
  X(FlashReturn, "FlashReturn", "Flash Return", 0, NONE, nullptr, -1) \
  X(FlashFunction, "FlashFunction", "Flash Function", 0, NONE, nullptr, -1) \
  X(FlashRedEye, "FlashRedEye", "Flash Red-eye", 0, NONE, nullptr, -1) \
  X(OECFSize, "OECFSize", "OECF Size", 34856, NONE, nullptr, -1) \
  X(SpatialFrequencyResponseSize, "SpatialFrequencyResponseSize", "Spatial Frequency Response Size", 41484, NONE, nullptr, -1) \
  X(SubjectAreaXCenter, "SubjectAreaXCenter", "Subject Area X Center", 37396, NONE, "Exif.Photo.SubjectArea", 0) \
  X(SubjectAreaYCenter, "SubjectAreaYCenter", "Subject Area Y Center", 37396, NONE, "Exif.Photo.SubjectArea", 1) \
  X(SubjectAreaDiameter, "SubjectAreaDiameter", "Subject Area Diameter", 37396, NONE, nullptr, -1) \
  X(SubjectAreaWidth, "SubjectAreaWidth", "Subject Area Width", 37396, NONE, nullptr, -1) \
  X(SubjectAreaHeight, "SubjectAreaHeight", "Subject Area Height", 37396, NONE, nullptr, -1) \
  X(SubjectAreaX, "SubjectAreaX", "Subject Area X", 37296, NONE, nullptr, -1) \
  X(SubjectAreaY, "SubjectAreaY", "Subject Area Y", 37296, NONE, nullptr, -1) \
  X(CFAPatternSize, "CFAPatternSize", "CFA Pattern Size", 0, NONE, nullptr, -1) \
  X(CFAPattern, "CFAPattern", "CFA Pattern", 41730, NONE, "Exif.Photo.CFAPattern", -1) \
  X(EditorCopyright, "EditorCopyright", "Editor Copyright", 0, NONE, nullptr, -1) \
  X(DeviceSettingsSize, "DeviceSettingsSize", "Device Settings Size", 0, NONE, nullptr, -1) \
  X(DeviceSettings, "DeviceSettings", "Device Settings", 41995, NONE, "Exif.Photo.DeviceSettingDescription", -1) \
  X(GPSLatitude, "GPSLatitude", "GPS Latitude", 0, NONE, "Exif.GPSInfo.GPSLatitude", -1) \
  X(GPS_Longitude, "GPS Longitude", "GPS Longitude", 0, NONE, "Exif.GPSInfo.GPSLongitude", -1) \
  X(GPSTimestamp, "GPSTimestamp", "GPS Timestamp", 7, NONE, "Exif.GPSInfo.GPSTimeStamp", -1) \
  X(GPSDestinationLatitude, "GPSDestinationLatitude", "GPS Destination Latitude", 0, NONE, "Exif.GPSInfo.GPSDestLatitude", -1) \
  X(GPSDestinationLongitudeRef, "GPSDestinationLongitudeRef", "GPS Destination Longitude Ref", 21, NONE, "Exif.GPSInfo.GPSDestLongitudeRef", -1) \
  X(GPSDestinationLongitude, "GPSDestinationLongitude", "GPS Destination Longitude", 0, NONE, "Exif.GPSInfo.GPSDestLongitude", -1) \
  X(GPSProcessingMethodSize, "GPSProcessingMethodSize", "GPS Processing Method Size", 0, NONE, nullptr, -1) \
  X(GPSProcessingMethod, "GPSProcessingMethod", "GPS Processing Method", 0, NONE, "Exif.GPSInfo.GPSProcessingMethod", -1) \
  X(GPSAreaInformationSize, "GPSAreaInformationSize", "GPS Area Information Size", 28, NONE, nullptr, -1)

#define PVL_IPTC_TAGS(X) \
  X(ObjectType, "ObjectType", "Object Type", 3, TEXT) \
  X(ObjectAttribute, "ObjectAttribute", "Object Attribute", 4, LIST) \
  X(ObjectName, "ObjectName", "Object Name", 5, TEXT) \
  X(EditStatus, "EditStatus", "Edit Status", 7, TEXT) \
  X(EditorialUpdate, "EditorialUpdate", "Editorial Update", 8, TEXT) \
  X(Urgency, "Urgency", "Urgency", 10, TEXT) \
  X(SubjectReference, "SubjectReference", "Subject Reference", 12, LIST) \
  X(Category, "Category", "Category", 15, TEXT) \
  X(SupplementalCategory, "SupplementalCategory", "Supplemental Category", 20, LIST) \
  X(FixtureIdentifier, "FixtureIdentifier", "Fixture Identifier", 22, TEXT) \
  X(Keyword, "Keyword", "Keyword", 25, LIST) \
  X(LocationCode, "LocationCode", "Location Code", 26, LIST) \
  X(LocationName, "LocationName", "Location Name", 27, LIST) \
  X(ReleaseDate, "ReleaseDate", "Release Date", 30, TEXT) \
  X(ReleaseTime, "ReleaseTime", "Release Time", 35, TEXT) \
  X(ExpirationDate, "ExpirationDate", "Expiration Date", 37, TEXT) \
  X(ExpirationTime, "ExpirationTime", "Expiration Time", 38, TEXT) \
  X(SpecialInstructions, "SpecialInstructions", "Special Instructions", 40, TEXT) \
  X(ActionAdvised, "ActionAdvised", "Action Advised", 42, TEXT) \
  X(ReferenceService, "ReferenceService", "Reference Service", 45, LIST) \
  X(ReferenceDate, "ReferenceDate", "Reference Date", 47, LIST) \
  X(ReferenceNumber, "ReferenceNumber", "Reference Number", 50, LIST) \
  X(DateCreated, "DateCreated", "Date Created", 55, TEXT) \
  X(TimeCreated, "TimeCreated", "Time Created", 60, TEXT) \
  X(DigitalCreationDate, "DigitalCreationDate", "Digital Creation Date", 62, TEXT) \
  X(DigitalCreationTime, "DigitalCreationTime", "Digital Creation Time", 63, TEXT) \
  X(OriginatingProgram, "OriginatingProgram", "Originating Program", 65, TEXT) \
  X(ProgramVersion, "ProgramVersion", "Program Version", 70, TEXT) \
  X(ObjectCycle, "ObjectCycle", "Object Cycle", 75, TEXT) \
  X(ByLine, "ByLine", "By-Line", 80, LIST) \
  X(ByLineTitle, "ByLineTitle", "By-Line Title", 85, LIST) \
  X(City, "City", "City", 90, TEXT) \
  X(SubLocation, "SubLocation", "SubLocation", 92, TEXT) \
  X(Province_State, "Province_State", "Province/State", 95, TEXT) \
  X(Country_Primary_LocationCode, "Country_Primary_LocationCode", "Country/Primary Location Code", 100, TEXT) \
  X(Country_Primary_LocationName, "Country_Primary_LocationName", "Country/Primary Location Name", 101, TEXT) \
  X(OriginalTransmissionReference, "OriginalTransmissionReference", "Original Transmission Reference", 103, TEXT) \
  X(Headline, "Headline", "Headline", 105, TEXT) \
  X(Credit, "Credit", "Credit", 110, TEXT) \
  X(Source, "Source", "Source", 115, TEXT) \
  X(CopyrightNotice, "CopyrightNotice", "Copyright Notice", 116, TEXT) \
  X(Contact, "Contact", "Contact", 118, LIST) \
  X(Caption_Abstract, "Caption_Abstract", "Caption/Abstract", 120, TEXT) \
  X(Writer_Editor, "Writer_Editor", "Writer/Editor", 122, TEXT) \
  X(ImageType, "ImageType", "Image Type", 130, TEXT) \
  X(ImageOrientation, "ImageOrientation", "Image Orientation", 131, TEXT) \
  X(LanguageIdentifier, "LanguageIdentifier", "Language Identifier", 135, TEXT) \
  X(History, "History", "History", 231, TEXT)
// clang-format on
