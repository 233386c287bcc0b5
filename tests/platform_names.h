// SPDX-License-Identifier: MIT
// Language and country names in expected report texts.
//
// The expected texts of the tests are written with the names of the Linux
// build, which come from the table generated from ICU: "English (United
// States)" for the leaf and the translation of language id 0x409, "English
// (???)" for the leaf of 0x9, and so on. Where the platform names languages
// itself (the Windows build), platform_text puts the platform's names in their
// place; on Linux it gives the text back as it is.
#pragma once

#include <cstdint>
#include <string>

// The expected text with each language name of the Linux build replaced by
// the running platform's: the leaf text of a resource line (", NAME, " before
// the size) and the name of a translation ("- NAME" as a whole line).
std::string platform_text(const std::string& expected);

// The "language" and "country" members of a resource leaf's JSON for
// language id `id`: on Linux `linux_members`, the Linux build's members as
// they are, where the platform names languages its names in the same form.
std::string platform_leaf_members(std::uint16_t id, const std::string& linux_members);
