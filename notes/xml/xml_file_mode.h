// Private state of CXmlDocument's file mode.
#pragma once

#include "notes/xml/xml_document.h"

struct CXmlDocument::FileMode {
  CXmlTextFile* TextFile() { return nullptr; }
};
