// Device contexts: text (DrawText's layout and painting, TextOut, extents and metrics).
#include "platform/ui/dc.h"

#include <QFontMetrics>

#include <cmath>

#include "platform/ui/dcimpl_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/qtconvert_p.h"

namespace vx {

namespace {

// The visible text of a DrawText string: prefixes resolved into the underlined positions.
std::u16string StripPrefixes(const std::u16string& in, UINT format, std::vector<int>* underlines)
{
    // With DT_NOPREFIX the text comes back unchanged and nothing is added to underlines. Otherwise
    // "&&" becomes "&", and "&x" drops the ampersand and marks x. For example, "Save && &Exit"
    // gives "Save & Exit" with an underline at offset 7.
    if (format & DT_NOPREFIX)
        return in;
    std::u16string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'&') {
            if (i + 1 < in.size() && in[i + 1] == u'&') {
                out += u'&';
                ++i;
                continue;
            }
            // A lone ampersand at the very end is dropped and marks nothing. DT_HIDEPREFIX still
            // removes the ampersands but records no underline. The offset recorded is the length
            // of the visible text so far, so it indexes the returned string.
            if (i + 1 < in.size() && underlines && !(format & DT_HIDEPREFIX))
                underlines->push_back(static_cast<int>(out.size()));
            continue;
        }
        out += in[i];
    }
    return out;
}

// A line of laid-out text. Its start lets PaintText map underline offsets, which count in the
// whole visible string, onto that line.
struct TextLine {
    std::u16string text;
    int start = 0;  // offset in the visible string
    int width = 0;
};

int Width(const QFontMetrics& fm, const std::u16string& s)
{
    return fm.horizontalAdvance(QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())));
}

// Greedy wrapping: each line grows by one run of blanks plus one word while the measured text from
// pos still fits maxWidth. Lines are appended to lines, with start set to the paragraph's start
// plus pos.
void WrapParagraph(const QFontMetrics& fm, const std::u16string& para, int start, int maxWidth, bool breakWords,
                   std::vector<TextLine>& lines)
{
    size_t pos = 0;
    while (true) {
        // Skip the blanks at the start of a continued line.
        if (pos > 0)
            while (pos < para.size() && para[pos] == u' ')
                ++pos;
        // An empty paragraph still yields one empty line, so a blank line keeps its height. Blanks
        // left after the last line add no line.
        if (pos >= para.size()) {
            if (pos == 0)
                lines.push_back({u"", start, 0});
            return;
        }
        size_t end = pos;  // end of the text that fits
        size_t scan = pos;
        while (scan < para.size()) {
            size_t wordEnd = scan;
            while (wordEnd < para.size() && para[wordEnd] == u' ')
                ++wordEnd;
            while (wordEnd < para.size() && para[wordEnd] != u' ')
                ++wordEnd;
            // The width is measured from pos each time rather than summed word by word, so the
            // whole candidate line is measured as drawn. The cost grows with the square of the
            // words on a line.
            if (Width(fm, para.substr(pos, wordEnd - pos)) <= maxWidth) {
                end = wordEnd;
                scan = wordEnd;
                continue;
            }
            break;
        }
        // When not even the first word fits, DT_EDITCONTROL (breakWords) cuts it by characters. At
        // least one character is always taken, so the loop advances even when maxWidth is 0.
        // Without DT_EDITCONTROL the whole word goes on its own line and overflows.
        if (end == pos) {
            // The first word alone is wider than the line.
            size_t wordEnd = pos;
            while (wordEnd < para.size() && para[wordEnd] != u' ')
                ++wordEnd;
            if (breakWords) {
                end = pos + 1;
                // For a word "abcdef" where only three characters fit, end starts at pos+1 and
                // grows while the next longer prefix fits, ending at pos+3.
                while (end < wordEnd && Width(fm, para.substr(pos, end + 1 - pos)) <= maxWidth)
                    ++end;
            } else {
                end = wordEnd;
            }
        }
        // Trailing blanks are trimmed before measuring, so centring and right alignment ignore
        // them. The line's start stays at pos, so underline offsets still line up.
        std::u16string text = para.substr(pos, end - pos);
        while (!text.empty() && text.back() == u' ')
            text.pop_back();
        lines.push_back({text, start + static_cast<int>(pos), Width(fm, text)});
        pos = end;
        if (pos >= para.size())
            return;
    }
}

}  // namespace

// A handle that is not a font falls back to the stock SYSTEM_FONT.
int TextWidth(HFONT hFont, const std::u16string& text)
{
    auto f = GdiLookupAs<GdiFont>(hFont, OBJ_FONT);
    if (!f)
        f = GdiLookupAs<GdiFont>(GetStockObject(SYSTEM_FONT), OBJ_FONT);
    return Width(QFontMetrics(f->Realize()), text);
}

namespace {

// The lines of DrawText's visible text: one for a single line, else one a paragraph, wrapped
// to the rectangle's width on DT_WORDBREAK.
std::vector<TextLine> SplitLines(const QFontMetrics& fm, const std::u16string& visible, int width, UINT format)
{
    std::vector<TextLine> lines;
    // A single line drops every CR and LF and keeps start 0. The rectangle's width plays no part.
    if (format & DT_SINGLELINE) {
        std::u16string one;
        for (char16_t c : visible)
            if (c != u'\r' && c != u'\n')
                one += c;
        lines.push_back({one, 0, Width(fm, one)});
        return lines;
    }
    // Paragraphs split at '\n', and a trailing '\r' is removed. A text that ends in '\n' gives a
    // final empty line. A negative rectangle width is clamped to 0 before wrapping.
    size_t start = 0;
    while (true) {
        size_t nl = visible.find(u'\n', start);
        std::u16string para = visible.substr(start, nl == std::u16string::npos ? std::u16string::npos : nl - start);
        if (!para.empty() && para.back() == u'\r')
            para.pop_back();
        if (format & DT_WORDBREAK)
            WrapParagraph(fm, para, static_cast<int>(start), std::max(0, width), (format & DT_EDITCONTROL) != 0, lines);
        else
            lines.push_back({para, static_cast<int>(start), Width(fm, para)});
        if (nl == std::u16string::npos)
            return lines;
        start = nl + 1;
    }
}

// Where DrawText puts its text, worked out before anything is drawn.
struct TextLayout {
    std::vector<TextLine> lines;  // the lines drawn (an edit control's rectangle may cut the rest)
    std::vector<QPoint> origins;  // each drawn line's top-left
    std::vector<int> underlines;  // visible offsets of the characters a prefix underlines
    int lineHeight = 0;
    int width = 0;   // the widest line
    int height = 0;  // all lines, also the cut ones
    int top = 0;     // the first line's top
};

TextLayout LayoutText(const QFontMetrics& fm, const FontMetrics& m, const std::u16string& input, const CRect& rc,
                      UINT format)
{
    TextLayout lay;
    // External leading is added between lines only with DT_EXTERNALLEADING.
    lay.lineHeight = m.height + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
    lay.lines = SplitLines(fm, StripPrefixes(input, format, &lay.underlines), rc.Width(), format);
    for (const auto& l : lay.lines)
        lay.width = std::max(lay.width, l.width);
    lay.height = lay.lineHeight * static_cast<int>(lay.lines.size());
    lay.top = rc.top;
    // Vertical alignment applies only to a single line; several lines always start at rc.top. With
    // a height of 20 and a lineHeight of 13, top is rc.top plus floor(7/2), which is 3. If the
    // line is taller than the rectangle, the floor makes the offset negative.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            lay.top = rc.top + static_cast<int>(std::floor((rc.Height() - lay.lineHeight) / 2.0));
        else if (format & DT_BOTTOM)
            lay.top = rc.bottom - lay.lineHeight;
    }
    for (size_t i = 0; i < lay.lines.size(); ++i) {
        const int ly = lay.top + static_cast<int>(i) * lay.lineHeight;
        // With DT_EDITCONTROL on several lines, the first line whose bottom passes rc.bottom and
        // every line after it are dropped. The first line is always kept. height was computed
        // before this, so it still counts the dropped lines.
        if ((format & DT_EDITCONTROL) && !(format & DT_SINGLELINE) && i > 0 && ly + lay.lineHeight > rc.bottom) {
            lay.lines.resize(i);
            break;
        }
        const int lineWidth = lay.lines[i].width;
        int x = rc.left;
        // With a width of 100 and a line of 37, DT_CENTER puts the line at rc.left plus
        // floor(63/2), which is 31. DT_RIGHT ends the line at rc.right.
        if (format & DT_CENTER)
            x = rc.left + static_cast<int>(std::floor((rc.Width() - lineWidth) / 2.0));
        else if (format & DT_RIGHT)
            x = rc.right - lineWidth;
        lay.origins.emplace_back(x, ly);
    }
    return lay;
}

// Paints a laid-out text: background (opaque mode), glyphs, prefix underlines. False when the
// context has nothing to draw into.
bool PaintText(DCImpl* dc, const QFont& qf, const FontMetrics& m, const TextLayout& lay, const CRect& rc, UINT format)
{
    // Output is clipped to rc unless DT_NOCLIP is set; the clip is handed to Painter as its extra
    // region.
    Target t;
    if (!GetTarget(dc, t))
        return false;
    QRegion clip;
    const QRegion* extra = nullptr;
    if (!(format & DT_NOCLIP)) {
        clip = QRegion(ToQRect(rc));
        extra = &clip;
    }
    const QFontMetrics fm(qf);
    Painter p(dc, t, extra);
    p->setFont(qf);
    const QColor textColor = QColor::fromRgb(ToQRgb(dc->s.textColor));
    p->setPen(textColor);
    for (size_t i = 0; i < lay.lines.size(); ++i) {
        const TextLine& l = lay.lines[i];
        const int x = lay.origins[i].x(), ly = lay.origins[i].y();
        // In OPAQUE mode only each line's own width times lineHeight is filled, not the whole
        // rectangle.
        if (dc->s.bkMode == OPAQUE)
            p->fillRect(QRect(x, ly, l.width, lay.lineHeight), QColor::fromRgb(ToQRgb(dc->s.bkColor)));
        // Glyphs are drawn at the baseline: the line's top plus the font's ascent.
        p->drawText(QPoint(x, ly + m.ascent), QString::fromUtf16(l.text.data(), static_cast<qsizetype>(l.text.size())));
        // An underline offset outside this line's characters is skipped, which includes offsets
        // that fall on trimmed blanks. The mark lies one pixel below the baseline and is at least
        // one pixel wide.
        for (int u : lay.underlines) {
            const int rel = u - l.start;
            if (rel < 0 || rel >= static_cast<int>(l.text.size()))
                continue;
            const int x0 = x + Width(fm, l.text.substr(0, static_cast<size_t>(rel)));
            const int cw = Width(fm, l.text.substr(static_cast<size_t>(rel), 1));
            p->fillRect(QRect(x0, ly + m.ascent + 1, std::max(1, cw), 1), textColor);
        }
    }
    Touched(t);
    return true;
}

}  // namespace

// A missing DC or rectangle returns 0. With DT_CALCRECT nothing is drawn: only right and bottom
// are set, to the widest line and the height of all lines, and that height is returned.
int DrawTextImpl(HDC hdc, const std::u16string& input, RECT* prc, UINT format)
{
    DCImpl* dc = DCFromHandle(hdc);
    if (!dc || !prc)
        return 0;
    GdiFont* font = FontOf(dc);
    const QFont& qf = font->Realize();
    const CRect rc(prc);
    const TextLayout lay = LayoutText(QFontMetrics(qf), font->metrics, input, rc, format);
    if (format & DT_CALCRECT) {
        prc->right = prc->left + lay.width;
        prc->bottom = prc->top + lay.height;
        return lay.height;
    }
    if (!PaintText(dc, qf, font->metrics, lay, rc, format))
        return 0;
    // A centred or bottom-aligned single line reports where its drawing ends.
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)))
        return lay.top + lay.lineHeight * static_cast<int>(lay.lines.size()) - rc.top;
    // Otherwise the result is the height of every line, including lines an edit-control rectangle
    // cut off.
    return lay.height;
}

}  // namespace vx

using namespace vx;

// This overload goes through the global DrawText, which handles nCount. The CString overload below
// passes the whole string straight to DrawTextImpl.
int CDC::DrawText(LPCTSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat)
{
    return ::DrawText(m_hDC, lpszString, nCount, lpRect, nFormat);
}

int CDC::DrawText(const CString& str, LPRECT lpRect, UINT nFormat)
{
    return DrawTextImpl(m_hDC, str.str(), lpRect, nFormat);
}

BOOL CDC::TextOut(int x, int y, LPCTSTR lpszString, int nCount)
{
    // A negative count measures the string up to its terminator. No options and no rectangle are
    // passed on.
    return ExtTextOut(x, y, 0, nullptr, lpszString, static_cast<UINT>(nCount < 0 ? WideLength(lpszString) : nCount),
                      nullptr);
}

BOOL CDC::TextOut(int x, int y, const CString& str) { return TextOut(x, y, str.GetString(), str.GetLength()); }

BOOL CDC::ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, const CString& str, const int* lpDxWidths)
{
    return ExtTextOut(x, y, nOptions, lpRect, str.GetString(), static_cast<UINT>(str.GetLength()), lpDxWidths);
}

BOOL CDC::ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCTSTR lpszString, UINT nCount,
                     const int* lpDxWidths)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    // The ETO_OPAQUE rectangle is filled before the empty-text check, so an empty string still
    // paints it.
    if ((nOptions & ETO_OPAQUE) && lpRect)
        FillLogical(dc, t, CRect(lpRect), ToQRgb(dc->s.bkColor));
    if (!lpszString || nCount == 0)
        return TRUE;
    GdiFont* font = FontOf(dc);
    const QFont& qf = font->Realize();
    const FontMetrics& m = font->metrics;
    const QString text = QString::fromUtf16(lpszString, nCount);
    const int w = QFontMetrics(qf).horizontalAdvance(text);
    const UINT align = dc->s.textAlign;
    // TA_CENTER shares its bit with TA_RIGHT, hence the equality test. With w = 40, TA_CENTER
    // moves x left by 20.
    if ((align & TA_CENTER) == TA_CENTER)
        x -= w / 2;
    else if (align & TA_RIGHT)
        x -= w;
    // TA_BASELINE likewise contains TA_BOTTOM's bit. Both shifts turn y into the top of the text:
    // a baseline y moves up by the ascent, a bottom y by the full height.
    if ((align & TA_BASELINE) == TA_BASELINE)
        y -= m.ascent;
    else if (align & TA_BOTTOM)
        y -= m.height;
    QRegion clip;
    const QRegion* extra = nullptr;
    // ETO_CLIPPED has an effect only when a rectangle is given.
    if ((nOptions & ETO_CLIPPED) && lpRect) {
        clip = QRegion(ToQRect(CRect(lpRect)));
        extra = &clip;
    }
    Painter p(dc, t, extra);
    // The opaque background covers the measured width times the font height, placed at the aligned
    // origin.
    if (dc->s.bkMode == OPAQUE)
        p->fillRect(QRect(x, y, w, m.height), QColor::fromRgb(ToQRgb(dc->s.bkColor)));
    p->setFont(qf);
    p->setPen(QColor::fromRgb(ToQRgb(dc->s.textColor)));
    p->drawText(QPoint(x, y + m.ascent), text);
    Touched(t);
    return TRUE;
}

CSize CDC::GetTextExtent(LPCTSTR lpszString, int nCount) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CSize();
    GdiFont* font = FontOf(dc);
    const QFont& qf = font->Realize();
    // A null string still reports the font's height, with a width of 0.
    if (!lpszString)
        return CSize(0, font->metrics.height);
    const int n = nCount < 0 ? static_cast<int>(WideLength(lpszString)) : nCount;
    return CSize(QFontMetrics(qf).horizontalAdvance(QString::fromUtf16(lpszString, n)), font->metrics.height);
}

CSize CDC::GetTextExtent(const CString& str) const { return GetTextExtent(str.GetString(), str.GetLength()); }

BOOL CDC::GetTextMetrics(LPTEXTMETRIC lpMetrics) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    if (!lpMetrics)
        return FALSE;
    GdiFont* font = FontOf(dc);
    font->Realize();
    const FontMetrics& m = font->metrics;
    TEXTMETRIC tm{};
    tm.tmHeight = m.height;
    tm.tmAscent = m.ascent;
    tm.tmDescent = m.descent;
    tm.tmInternalLeading = m.internalLeading;
    tm.tmExternalLeading = m.externalLeading;
    tm.tmAveCharWidth = m.aveCharWidth;
    tm.tmMaxCharWidth = m.maxCharWidth;
    // A weight of 0 in the font's LOGFONT is reported as FW_NORMAL. The fields below are fixed
    // values, the same for every font.
    tm.tmWeight = font->lf.lfWeight ? font->lf.lfWeight : FW_NORMAL;
    tm.tmItalic = font->lf.lfItalic;
    tm.tmUnderlined = font->lf.lfUnderline;
    tm.tmStruckOut = font->lf.lfStrikeOut;
    tm.tmCharSet = font->lf.lfCharSet;
    tm.tmPitchAndFamily = font->lf.lfPitchAndFamily;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = u'?';
    tm.tmBreakChar = u' ';
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    *lpMetrics = tm;
    return TRUE;
}

// Returns the face name stored in the selected font's LOGFONT and its length. Without a DC it
// returns 0 and leaves rString unchanged.
int CDC::GetTextFace(CString& rString) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    rString = CString(FontOf(dc)->lf.lfFaceName);
    return rString.GetLength();
}
