// What the program adds to TinyXML's element class, as free functions beside the library.
//
// The library (built with its STL option) already names an element from a narrow std::string
// (TiXmlElement(const std::string&)), which the logon-info writer uses as is.
#pragma once

#include <string>

#include <tinyxml.h>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// The element's attribute pszName when it has one; otherwise, when bText is set, its text;
// otherwise "". A null element gives "".
std::string GetAttributeOrText(const TiXmlElement* pElement, const char* pszName, BOOL bText);

// An element named by a wide string: each UTF-16 code unit contributes its low byte.
TiXmlElement MakeElementFromWide(const CString& strName);

// How deeply TinyXML (legacy encoding) would nest elements when it parses the text, never less
// than it really would. TinyXML parses nested elements recursively, so a caller refuses a text
// whose depth is too large before handing it over, instead of exhausting the stack. The scan
// follows TinyXML's own reading of comments, CDATA, declarations, quoted attribute values and
// empty elements, so none of them can hide the closing of an element that stays open.
int XmlNestingDepth(const std::string& strXml);
