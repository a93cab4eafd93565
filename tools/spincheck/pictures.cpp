/*
 * Turns the bytes a caller receives into a PNG of the resulting screen, and lays such PNGs side by
 * side on one sheet. RenderCallerScreen plays the bytes into an emulated terminal, writes its
 * cells to a temporary file and has libansilove draw them, saving the PNG and also returning it in
 * memory. Those PNGs come back in SheetRows to WriteContactSheet, which scales them down with
 * libgd and frames an empty one as having no rendition. The error string is written only on
 * failure, so a caller that tests it must pass it in empty.
 */
#include "tools/spincheck/pictures.h"

#include <ansilove.h>
#include <gd.h>
#include <gdfonts.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tools/spincheck/screens.h"
#include "tools/support/caller_screen.h"

namespace spincheck {

namespace {

// What a caller's screen of 80x25 is in libansilove's pixels, and its thumbnail.
constexpr int kScreenWidth = 640, kScreenHeight = 400;
constexpr int kThumbWidth = kScreenWidth / 2, kThumbHeight = kScreenHeight / 2;
constexpr int kMargin = 12, kLabelHeight = 18, kTitleHeight = 40;

// Lets unique_ptr release libgd images with gdImageDestroy, so the early returns below leak none.
struct ImageDeleter {
    void operator()(gdImage* image) const { gdImageDestroy(image); }
};
using Image = std::unique_ptr<gdImage, ImageDeleter>;

// Works on a copy, since gdImageString wants writable bytes. Every byte from 0x80 up becomes a
// question mark, so one two-byte UTF-8 character shows as two.
void Label(gdImagePtr sheet, int x, int y, const std::string& text, int colour) {
    std::string ascii = text;
    for (char& c : ascii)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    gdImageString(sheet, gdFontGetSmall(), x, y, reinterpret_cast<unsigned char*>(ascii.data()),
                  colour);
}

// The thumbnail of one picture at x, y: its first 25 rows at half size, with a line under
// it when the screen is taller; a frame saying so when there is no picture.
void Thumbnail(gdImagePtr sheet, int x, int y, const Png& png, int ink, int faint) {
    if (png.empty()) {
        gdImageRectangle(sheet, x, y, x + kThumbWidth - 1, y + kThumbHeight - 1, faint);
        Label(sheet, x + 8, y + 8, "no rendition", faint);
        return;
    }
    // The caller's screen is black where the picture ends.
    gdImageFilledRectangle(sheet, x, y, x + kThumbWidth - 1, y + kThumbHeight - 1,
                           gdTrueColor(0, 0, 0));
    Image picture(gdImageCreateFromPngPtr(static_cast<int>(png.size()),
                                          const_cast<unsigned char*>(png.data())));
    if (!picture) return;
    // A short picture keeps its scale: 10 rows are 160 pixels high and fill 80 of the 200, and the
    // black box shows below them.
    const int height = std::min(gdImageSY(picture.get()), kScreenHeight);
    gdImageCopyResampled(sheet, picture.get(), x, y, 0, 0, kThumbWidth, height / 2,
                         gdImageSX(picture.get()), height);
    if (gdImageSY(picture.get()) > kScreenHeight) {
        gdImageLine(sheet, x, y + kThumbHeight, x + kThumbWidth - 1, y + kThumbHeight, ink);
        // A text row is 16 pixels high, 400 / 25. A picture of 640 pixels has 40 rows, and (640 -
        // 400) / 16 gives 15 more.
        Label(sheet, x + 4, y + kThumbHeight + 2,
              std::to_string((gdImageSY(picture.get()) - kScreenHeight) / 16) + " more rows below",
              ink);
    }
}

}  // namespace

Png RenderCallerScreen(std::string_view bytes, bool ansi, const std::string& png_path,
                       std::string& error) {
    const int rows = RowsFor(bytes);
    spintest::CallerScreen screen(rows, ansi ? spintest::CallerScreen::Kind::kCp437
                                             : spintest::CallerScreen::Kind::kCp437Plain);
    screen.Feed(bytes);
    int last = 1;
    // Searches upwards from the bottom and stops at the first row with a character or a background
    // colour (bits 4 to 6 of the attribute). Since last starts at 1, a blank screen still yields
    // one row to draw.
    for (int row = rows; row > 1 && last == 1; --row)
        for (int col = 1; col <= screen.Columns(); ++col)
            if (screen.Char(row, col) != ' ' || (screen.Attr(row, col) & 0x70) != 0) last = row;
    // The cells as a binary screen: a character and its attribute each, 80 to a row.
    std::string cells;
    for (int row = 1; row <= last; ++row)
        for (int col = 1; col <= screen.Columns(); ++col) {
            cells += screen.Char(row, col);
            cells += static_cast<char>(screen.Attr(row, col));
        }
    // libansilove loads its input by path, so the cells go through a file beside the PNG. The
    // inner scope closes that file before ansilove_loadfile opens it.
    const std::string cells_path = png_path + ".bin";
    {
        std::ofstream out(cells_path, std::ios::binary | std::ios::trunc);
        out.write(cells.data(), static_cast<std::streamsize>(cells.size()));
        if (!out) {
            error = "cannot write " + cells_path;
            return {};
        }
    }
    ansilove_ctx ctx;
    ansilove_options options;
    Png png;
    if (ansilove_init(&ctx, &options) != 0) {
        error = "libansilove did not start";
        return png;
    }
    // The raw cells carry no width, so libansilove has to be told where each row ends.
    options.columns = static_cast<std::int16_t>(screen.Columns());
    if (ansilove_loadfile(&ctx, cells_path.c_str()) != 0 || ansilove_binary(&ctx, &options) != 0 ||
        ansilove_savefile(&ctx, png_path.c_str()) != 0) {
        error = std::string("libansilove: ") + ansilove_error(&ctx) + " (" + png_path + ")";
    } else {
        // Copied out before ansilove_clean releases the context's buffers.
        png.assign(ctx.png.buffer, ctx.png.buffer + ctx.png.length);
    }
    ansilove_clean(&ctx);
    std::error_code ec;
    std::filesystem::remove(cells_path, ec);
    return png;
}

bool WriteContactSheet(const std::string& path, const std::string& title,
                       const std::vector<SheetRow>& rows, std::string& error) {
    // The second label height is the strip under the thumbnail for the "more rows below" line. One
    // row takes 18 + 200 + 18 = 236 pixels.
    const int row_height = kLabelHeight + kThumbHeight + kLabelHeight;
    const int width = kMargin * 3 + kThumbWidth * 2;
    const int height = kTitleHeight + static_cast<int>(rows.size()) * row_height + kMargin;
    Image sheet(gdImageCreateTrueColor(width, height));
    if (!sheet) {
        error =
            "libgd: no room for a sheet of " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    const int paper = gdImageColorAllocate(sheet.get(), 40, 40, 48);
    const int ink = gdImageColorAllocate(sheet.get(), 230, 230, 230);
    const int faint = gdImageColorAllocate(sheet.get(), 120, 120, 130);
    gdImageFilledRectangle(sheet.get(), 0, 0, width - 1, height - 1, paper);
    Label(sheet.get(), kMargin, 6, title, ink);
    Label(sheet.get(), kMargin, 22, "ANSI caller", faint);
    Label(sheet.get(), kMargin * 2 + kThumbWidth, 22, "plain-text caller", faint);
    int y = kTitleHeight;
    for (const SheetRow& row : rows) {
        Label(sheet.get(), kMargin, y + 2, row.label, ink);
        Thumbnail(sheet.get(), kMargin, y + kLabelHeight, row.ansi, ink, faint);
        Thumbnail(sheet.get(), kMargin * 2 + kThumbWidth, y + kLabelHeight, row.plain, ink, faint);
        y += row_height;
    }
    int size = 0;
    void* data = gdImagePngPtr(sheet.get(), &size);
    if (!data) {
        error = "libgd could not make the sheet's PNG";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), size);
    // The PNG block belongs to libgd and is freed before the stream is tested, so a failed write
    // does not leak it.
    gdFree(data);
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace spincheck
