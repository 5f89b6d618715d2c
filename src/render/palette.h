// Colours shared by the frame, the section bodies and the status line.
#pragma once

#include <cstdint>

// Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
using ColorRGBA = uint32_t;

inline constexpr ColorRGBA kPaleText = 0xFFF7F6D9;
inline constexpr ColorRGBA kMint = 0xFFC8F59A;
inline constexpr ColorRGBA kAmber = 0xFF7AD2FF;
inline constexpr ColorRGBA kTitleBlue = 0xFFB84F1D;
inline constexpr ColorRGBA kDimCyan = 0xFFD2C896;
inline constexpr ColorRGBA kWhite = 0xFFFFFFFF;
inline constexpr ColorRGBA kGlyphInk = 0xFF403020;
inline constexpr ColorRGBA kFooterBlue = 0xFF663A0B;   // (11, 58, 102)
inline constexpr ColorRGBA kDisabledText = 0xFFB4AA8C; // (140, 170, 180)
inline constexpr ColorRGBA kBaseBlue = 0xFFB88A17;     // (23, 138, 184)
inline constexpr ColorRGBA kLogPanel = 0xFF3E2F06;     // (6, 47, 62)

// The status line's colours: pale for news, amber for errors, mint for success.
inline constexpr ColorRGBA kStatusNeutral = kPaleText;
inline constexpr ColorRGBA kStatusError = kAmber;
inline constexpr ColorRGBA kStatusSuccess = kMint;

// (13, 79, 99) at the given alpha.
constexpr ColorRGBA row_teal(uint32_t alpha) {
    return (alpha << 24) | 0x00634F0Du;
}
