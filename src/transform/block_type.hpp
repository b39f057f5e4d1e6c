// The type byte that opens every block of the data stream, followed by the
// block's length in file bytes (32-bit, most significant byte first). The
// models follow this layout by reading the headers back from the coded bytes,
// so the values and the 5-byte header are part of the archive format. Any
// other type value read back is treated like DEFAULT.
#pragma once

namespace vorlix {

enum class BlockType : int { DEFAULT = 0, JPEG = 1, EXE = 2 };

// Block header size in bytes: the type, then the 4-byte length.
inline constexpr int kBlockHeaderSize = 5;
// An EXE block's payload begins with its length and file position, 4 bytes each.
inline constexpr int kExeSubHeaderSize = 8;

}  // namespace vorlix
