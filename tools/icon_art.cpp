// The application icon: the mascot's head, hand-placed on a 16x16 grid.
#include <array>
#include <stdexcept>
#include <string_view>

#include "tools/art.h"

namespace sfd::assetgen {
namespace {

// Index 0 is the transparent key and nothing else may use magenta.
constexpr std::string_view kKeys = ".kSLgdDwyamtp";
constexpr std::array<Rgb, 13> kColours = { {
    { 255, 0, 255 }, // . transparent
    { 0, 0, 0 }, // k outline
    { 212, 250, 140 }, { 148, 222, 74 }, { 86, 184, 48 }, { 42, 136, 44 }, { 22, 84, 38 }, // greens
    { 250, 250, 250 }, // w eye white, teeth
    { 255, 214, 64 }, { 214, 140, 28 }, // y a  iris
    { 96, 12, 34 }, { 236, 112, 136 }, // m t  mouth, tongue
    { 66, 160, 52 }, // p  inner ear
} };

constexpr std::array<std::string_view, kIconSize> kRows = {
    "................",
    "k.....kkkk.....k",
    "kLk.kkSSLgkk.kdk",
    "kLpkSSLLLgggkpdk",
    ".kLpLDDggDDgpdk.",
    ".kkLwwwggwwwdkk.",
    "..kLwwkggkwwdk..",
    "..kgwwkggkwwdk..",
    "..kgpggDDggpdk..",
    "..kkwwwwwwwwkk..",
    "..kgkmmtttmkdk..",
    "..kggkmmmmkgdk..",
    "..kgggkkkkgddk..",
    "...kggggggddk...",
    "....kkkkkkkk....",
    "................",
};

} // namespace

std::vector<std::uint8_t> MakeIconBmp()
{
    std::array<Rgb, 256> palette {};
    for (std::size_t i = 0; i < kColours.size(); ++i)
        palette[i] = kColours[i];
    std::vector<std::uint8_t> indices;
    for (std::string_view row : kRows) {
        if (row.size() != kIconSize)
            throw std::logic_error("icon row has the wrong width");
        for (char c : row) {
            const auto k = kKeys.find(c);
            if (k == std::string_view::npos)
                throw std::logic_error("icon uses an unknown colour key");
            indices.push_back(static_cast<std::uint8_t>(k));
        }
    }
    return EncodeBmp8(kIconSize, kIconSize, palette, indices);
}

} // namespace sfd::assetgen
