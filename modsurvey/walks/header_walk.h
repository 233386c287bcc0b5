// SPDX-License-Identifier: MIT
// The header walk: what kind of file the view holds and, for a PE image, its
// file header, optional header and data directories, read once (the NT
// headers are probed whole with their layout's size first).
#pragma once

#include <cstdint>

#include "header_records.h"
#include "image_view.h"

// The image being reported, for the walks that follow the headers: the view's
// base, its NT headers (probed whole with their layout's size) and their
// layout.
struct ImageHeaders {
  const std::uint8_t* base;
  const std::uint8_t* nt;
  const NtLayout& layout;
};

// The headers of the image whose view begins at `base`. When the record's
// kind is pe, *nt and *layout (where given) are set to the NT headers and
// their layout, for the walks that follow.
ImageHeaderRecord walk_headers(const std::uint8_t* base, const std::uint8_t** nt = nullptr,
                               const NtLayout** layout = nullptr);
