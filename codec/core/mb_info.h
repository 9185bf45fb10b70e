// Per-macroblock information of one frame: a slot per macroblock in rows with
// guard rows and columns, and the side records that the slots point at.
#pragma once

#include <cstdint>

#include "codec/core/h264_ctx.h"
#include "codec/core/list.h"

struct h264_mb_geometry;

// Bits of the macroblock flag word.
enum h264_mb_flags : uint32_t {
  H264_MB_PARITY_0 = 0x1,
  H264_MB_PARITY_1 = 0x2,
  H264_MB_MBAFF = 0x4,  // a macroblock of an MBAFF frame
  H264_MB_LEFT_AVAIL = 0x8,
  H264_MB_TOP_AVAIL = 0x10,
  H264_MB_LEFT_IN_PIC = 0x20,
  H264_MB_TOP_IN_PIC = 0x40,
  H264_MB_FRAME = 0x80,
  H264_MB_FIELD = 0x100,
  H264_MB_INTRA = 0x200,
  H264_MB_INTER = 0x400,
  H264_MB_NOT_SKIP = 0x800,
  H264_MB_NOT_INXN = 0x1000,
  H264_MB_DECODED = 0x2000,  // set by every macroblock type
  H264_MB_NOT_SKIP_DIRECT = 0x4000,
  H264_MB_I16X16 = 0x8000,
  H264_MB_CBP_LUMA = 0xf0000,
  H264_MB_CHROMA_DC = 0x100000,
  H264_MB_CHROMA_AC = 0x200000,
  H264_MB_8X8 = 0x400000,
  // coded_block_flag of the Intra16x16 DC, Cb DC and Cr DC blocks: the
  // neighbour's bit is condTermFlagN of ctxBlockCat 0 and 3 (9.3.3.1.1.9).
  // These and 0x4000000 are written by the CABAC parsers only.
  H264_MB_CBF_DC_Y = 0x800000,
  H264_MB_CBF_DC_CB = 0x1000000,
  H264_MB_CBF_DC_CR = 0x2000000,
  H264_MB_CHROMA_PRED = 0x4000000,  // intra_chroma_pred_mode != 0 (9.3.3.1.1.8)
  // No 8x8 transform allowed: a sub-macroblock partition below 8x8, or direct
  // prediction without direct_8x8_inference_flag (7.3.5, transform_size_8x8_flag).
  H264_MB_SUB8X8 = 0x8000000,
  // The side record is an h264_mb_info_b with list-1 motion: set by every
  // macroblock of a B slice; deblocking reads list 1 only from such records.
  H264_MB_LIST1 = 0x10000000,
};

// Stored reference value of a block without a reference in a list (also every
// block of an intra macroblock).
constexpr uint8_t H264_REF_NONE = 130;

struct h264_mv {
  int16_t x;
  int16_t y;
};

// Side record of a macroblock of an I or P slice (list-0 motion only).
struct h264_mb_info {
  uint32_t flags;  // h264_mb_flags
  uint8_t qp;
  uint8_t partition;    // 0 16x16, 1 16x8, 2 8x16, 3 8x8
  uint16_t coded_mask;  // coded 4x4 blocks
  uint8_t ref[2][4];    // list 0, list 1 of the four 8x8 blocks
  // The picture's reference set of the macroblock's slice (pic->sets[set]):
  // its identities map the reference bytes to pictures for deblocking and
  // for later pictures' temporal direct.
  uint8_t set;
  uint8_t reserved[3];
  h264_mv mv0[16];  // 4x4 blocks in the 8x8-grouped decoding order (h264_block_offsets)
};

// Side record of a macroblock of a B slice.
struct h264_mb_info_b {
  h264_mb_info base;
  h264_mv mv1[16];  // the same order
};

constexpr int H264_MB_SIDE_BLOCK = 16;  // records per hand-out
constexpr uint32_t H264_MB_SIDE_CHUNK_BYTES = 65536;
// Slots per information row: at most 128 macroblocks and at least one zero
// slot before the next row, so the slot left of column 0 is a zero guard.
constexpr int H264_MB_INFO_ROW = 130;

struct h264_mb_side_chunk {
  vela_list_node link;  // the store's chunk chain
  uint8_t* data;        // 32-byte aligned, H264_MB_SIDE_CHUNK_BYTES
};

inline h264_mb_side_chunk* h264_mb_side_chunk_of(vela_list_node* n) {
  return VELA_LIST_ELEM(n, h264_mb_side_chunk, link);
}

struct h264_mb_info_store {
  h264_pool_node node;
  h264_mb_geometry* geometry;  // referenced
  vela_spin_lock lock;         // guards the chunk chain and cursor
  vela_list chunks;            // of h264_mb_side_chunk, in hand-out order
  h264_mb_side_chunk* current;
  uint32_t offset;  // bytes used in current
  // Slot of macroblock (x, y) is words[y * H264_MB_INFO_ROW + x]; a filled
  // slot means the macroblock was decoded. The slots are pointer-sized. The
  // geometry's factor guard rows above row 0 are zero; the array is 16-byte
  // aligned and lies behind the record.
  h264_mb_info** words;
};

// Takes an idle store of this geometry (slots cleared, cursor rewound) or
// builds one. nullptr when memory runs out (last error set).
h264_mb_info_store* h264_mb_info_store_get(h264_ctx* ctx, h264_mb_geometry* geometry);
void h264_mb_info_store_put(h264_mb_info_store* store);
// Clears every slot and rewinds the side-record cursor to the first chunk.
void h264_mb_info_store_reset(h264_mb_info_store* store);
// A zeroed block of 16 I/P (…_b: B) side records, in decoding order; nullptr
// when a new chunk cannot be allocated. Blocks are never returned singly.
h264_mb_info* h264_mb_side_rows_get(h264_mb_info_store* store);
h264_mb_info_b* h264_mb_side_rows_get_b(h264_mb_info_store* store);
// Appends a chunk to the store's chain; false when memory runs out.
bool h264_mb_side_chunk_add(h264_mb_info_store* store);
// Destroy: frees every store (busy and free) with its chunks.
void h264_mb_info_store_free_all(h264_ctx* ctx);
