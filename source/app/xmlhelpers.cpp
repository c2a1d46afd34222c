// What the program adds to TinyXML's element class, as free functions beside the library.
#include "app/xmlhelpers.h"

#include <algorithm>
#include <cstring>

std::string GetAttributeOrText(const TiXmlElement* pElement, const char* pszName, BOOL bText)
{
    if (pElement == nullptr)
        return std::string();
    if (pszName != nullptr) {
        if (const char* pszValue = pElement->Attribute(pszName))
            return pszValue;
    }
    if (bText) {
        if (const char* pszText = pElement->GetText())
            return pszText;
    }
    return std::string();
}

TiXmlElement MakeElementFromWide(const CString& strName)
{
    std::string name;
    name.reserve(static_cast<size_t>(strName.GetLength()));
    for (int i = 0; i < strName.GetLength(); ++i)
        name += static_cast<char>(strName.GetAt(i) & 0xFF);
    return TiXmlElement(name);
}

namespace {

// TinyXML's own character classes in the legacy encoding: every byte from 127 up is a letter.
bool IsXmlSpace(char ch)
{
    const unsigned char c = static_cast<unsigned char>(ch);
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsXmlAlpha(char ch)
{
    const unsigned char c = static_cast<unsigned char>(ch);
    return c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsXmlNameChar(char ch)
{
    return IsXmlAlpha(ch) || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '.' || ch == ':';
}

bool StartsWithNoCase(const std::string& s, size_t pos, const char* pszText)
{
    for (size_t i = 0; pszText[i] != '\0'; ++i) {
        if (pos + i >= s.size())
            return false;
        const char a = s[pos + i];
        const char b = pszText[i];
        if (a != b && !(a >= 'A' && a <= 'Z' && a - 'A' + 'a' == b))
            return false;
    }
    return true;
}

bool StartsWith(const std::string& s, size_t pos, const char* pszText)
{
    return s.compare(pos, strlen(pszText), pszText) == 0;
}

// The position after the next pszEnd at or after pos, or the end of the text.
size_t SkipPast(const std::string& s, size_t pos, const char* pszEnd)
{
    const size_t found = s.find(pszEnd, pos);
    return found == std::string::npos ? s.size() : found + strlen(pszEnd);
}

size_t SkipSpace(const std::string& s, size_t pos)
{
    while (pos < s.size() && IsXmlSpace(s[pos]))
        ++pos;
    return pos;
}

size_t SkipName(const std::string& s, size_t pos)
{
    if (pos < s.size() && (IsXmlAlpha(s[pos]) || s[pos] == '_')) {
        while (pos < s.size() && IsXmlNameChar(s[pos]))
            ++pos;
    }
    return pos;
}

// One attribute, "name = value" with a quoted or a bare value. FALSE where TinyXML reports an
// error (and stops parsing altogether).
bool SkipAttribute(const std::string& s, size_t& pos)
{
    const size_t nameEnd = SkipName(s, pos);
    if (nameEnd == pos)
        return false;
    pos = SkipSpace(s, nameEnd);
    if (pos >= s.size() || s[pos] != '=')
        return false;
    pos = SkipSpace(s, pos + 1);
    if (pos >= s.size())
        return false;
    if (s[pos] == '"' || s[pos] == '\'') {
        const char quote[2] = {s[pos], '\0'};
        pos = SkipPast(s, pos + 1, quote);
        return true;
    }
    while (pos < s.size() && !IsXmlSpace(s[pos]) && s[pos] != '/' && s[pos] != '>') {
        if (s[pos] == '"' || s[pos] == '\'')
            return false;
        ++pos;
    }
    return true;
}

// "<?xml" ... up to its '>': only "version", "encoding" and "standalone" have their values read
// (quotes honoured); anything else is passed over up to a blank or '>'.
size_t SkipDeclaration(const std::string& s, size_t pos)
{
    pos += 5;
    while (pos < s.size()) {
        if (s[pos] == '>')
            return pos + 1;
        pos = SkipSpace(s, pos);
        if (pos >= s.size())
            break;
        if (StartsWithNoCase(s, pos, "version") || StartsWithNoCase(s, pos, "encoding") ||
            StartsWithNoCase(s, pos, "standalone")) {
            if (!SkipAttribute(s, pos))
                return pos;  // TinyXML stops here; scanning on can only find more depth
        } else {
            while (pos < s.size() && s[pos] != '>' && !IsXmlSpace(s[pos]))
                ++pos;
        }
    }
    return s.size();
}

}  // namespace

int XmlNestingDepth(const std::string& s)
{
    int nDepth = 0;
    int nMax = 0;
    size_t pos = 0;
    while (pos < s.size()) {
        if (s[pos] != '<') {
            ++pos;
            continue;
        }
        if (StartsWith(s, pos, "</")) {
            if (nDepth > 0)
                --nDepth;
            pos = SkipPast(s, pos + 2, ">");
        } else if (StartsWithNoCase(s, pos, "<?xml")) {
            pos = SkipDeclaration(s, pos);
        } else if (StartsWith(s, pos, "<!--")) {
            pos = SkipPast(s, pos + 4, "-->");
        } else if (StartsWith(s, pos, "<![CDATA[")) {
            pos = SkipPast(s, pos + 9, "]]>");
        } else if (pos + 1 < s.size() && (IsXmlAlpha(s[pos + 1]) || s[pos + 1] == '_')) {
            // A start tag: its name, then attributes up to '>' (content follows) or "/>" (empty).
            nMax = std::max(nMax, ++nDepth);
            pos = SkipName(s, pos + 1);
            for (;;) {
                pos = SkipSpace(s, pos);
                if (pos >= s.size())
                    break;
                if (s[pos] == '/') {
                    if (pos + 1 < s.size() && s[pos + 1] == '>') {
                        --nDepth;
                        pos += 2;
                    }
                    break;
                }
                if (s[pos] == '>') {
                    ++pos;
                    break;
                }
                if (!SkipAttribute(s, pos))
                    break;
            }
        } else {
            // "<!DOCTYPE", "<?other" and stray '<': passed over up to the next '>'.
            pos = SkipPast(s, pos + 1, ">");
        }
    }
    return nMax;
}
