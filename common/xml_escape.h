// Escaping text taken from notes for XML. Text from notes writes some
// characters as two- or three-byte sequences starting with a control byte;
// those become character references.
#pragma once

#include <string>

// Escapes in place: "&", "<", ">" and the double quote become entity
// references, the notes sequences become numeric references; apostrophes
// stay plain. An empty string is left alone. Single bytes of the Windows
// code page (0xB4, 0x9F) are replaced only where they are not part of a
// UTF-8 sequence, so UTF-8 text survives intact.
void XmlEscape(std::string& text);
