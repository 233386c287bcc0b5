// SPDX-License-Identifier: MIT
// The version information of an executable image, read from the file itself.
//
// This is the version service of the version report: it finds the image's
// version resource (type 16, id 1, its first language) through the resource
// directory, hands it out as a version block, and answers queries over the
// VS_VERSIONINFO tree inside that block. It depends on nothing else in the
// program (no image view, no output), so that a platform with a version
// service of its own can use that one in its place.
//
// Use: ask for the size of the block, allocate that many bytes, fill them,
// query them, free them. A size of 0 means that the file has no version
// information (or is no image, or cannot be read).
//
// The block starts with a small header of the reader's own, followed by the
// resource's bytes as stored and a scratch area into which a string query
// writes its value converted to UTF-8. Every position that a query delivers
// lies inside the block and stays valid until the next string query or until
// the block is freed.
#pragma once

#include <cstddef>
#include <cstdint>

// The size in bytes of the version block of a file whose contents are the
// `length` bytes at `file`, or 0.
std::uint32_t version_info_size(const std::uint8_t* file, std::size_t length);

// Fills the block of `size` bytes with the file's version information. On
// failure (the file has none, or `size` is too small for it) the block is
// cleared, so that every query on it fails. Only the headers, the parts of the
// resource directory on the way to the version resource, and the resource
// itself are read.
bool version_info_fill(const std::uint8_t* file, std::size_t length, std::uint32_t size, void* block);

// Looks up a path in a filled block. Paths, with keys matched regardless of
// case:
//   "\\"                                the root's value, the VS_FIXEDFILEINFO
//                                       (only when it is at least 52 bytes);
//                                       length in bytes
//   "\\VarFileInfo\\Translation"        the translation entries; length in bytes
//   "\\StringFileInfo\\<8 hex>\\<key>"  a string value as NUL-terminated UTF-8
//                                       text; length the value's wValueLength
//                                       in UTF-16 units, cut at the node's end
// Any other path of backslash-separated keys names a node the same way and
// delivers its value as stored. Returns false when the path names no node, or
// when a node on the way is malformed; value and length are then untouched.
bool version_query(void* block, const char* path, void** value, std::uint32_t* length);

// The work of all queries so far, in steps (nodes read, units of keys
// scanned): a query walks the siblings on its path, so a block of many nodes
// makes each one cost more. Callers that ask many queries count it.
std::uint64_t version_query_steps();
