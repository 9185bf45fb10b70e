// Picture parameter set (7.3.2.2), with its slice-group data checked against
// the picture size of the SPS it binds to.
#include <cstring>

#include "codec/decoder/parse.h"

namespace {

// Takes count objects of T from the record's arena. No constructor runs, so T has to be a plain
// type. The parse frees no array itself: after an error it stays with the record.
template <class T>
T* arena_new(h264_param_head* head, size_t count) {
  return static_cast<T*>(h264_arena_alloc(head, sizeof(T) * count, alignof(T)));
}

// Needs pps->sps and num_slice_groups (2 to 8) set first. Runs, rectangles, change rates and list
// sizes are held against the picture size in map units: 120 by 68 gives 8160, so a run of 8161 is
// refused.
int32_t parse_slice_groups(h264_pps* pps, h264_entropy_state* bs) {
  const h264_sps* sps = pps->sps;
  const uint32_t width = sps->pic_width_in_mbs;
  const uint32_t map_units = width * sps->pic_height_in_map_units;
  const uint32_t type = h264dec_bits_get_ue(bs);
  if (type > 6) return H264_ERR_INVALID_FORMAT;
  pps->slice_group_map_type = static_cast<uint8_t>(type);
  const int groups = pps->num_slice_groups;
  switch (type) {
    case 0:
      pps->run_length = arena_new<uint32_t>(&pps->head, groups);
      if (!pps->run_length) return H264_ERR_INSUFFICIENT_MEMORY;
      for (int i = 0; i < groups; ++i) {
        const uint32_t run = h264dec_bits_get_ue(bs) + 1;
        if (run > map_units) return H264_ERR_INVALID_FORMAT;
        pps->run_length[i] = run;
      }
      break;
    case 2:
      // The last group has no rectangle, since it takes the map units the others leave: 3 groups
      // code 2 rectangles.
      pps->rects = arena_new<h264_sg_rect>(&pps->head, groups - 1);
      if (!pps->rects) return H264_ERR_INSUFFICIENT_MEMORY;
      for (int i = 0; i < groups - 1; ++i) {
        const uint32_t tl = h264dec_bits_get_ue(bs);
        const uint32_t br = h264dec_bits_get_ue(bs);
        // Raster order alone does not make a rectangle. With width 10, tl 12 (row 1, column 2) and
        // br 31 (row 3, column 1) pass tl <= br, yet the columns run backwards. Bounding br bounds
        // tl as well.
        if (br >= map_units || tl > br || tl % width > br % width) return H264_ERR_INVALID_FORMAT;
        pps->rects[i] = {tl, br};
      }
      break;
    case 3:
    case 4:
    case 5: {
      // These types split the picture into two groups, so the stored count becomes 2 whatever
      // count above 1 was coded.
      pps->num_slice_groups = 2;
      pps->slice_group_change_direction_flag = static_cast<uint8_t>(h264dec_bits_get(bs, 1));
      const uint32_t rate = h264dec_bits_get_ue(bs) + 1;
      if (rate > map_units) return H264_ERR_INVALID_FORMAT;
      pps->slice_group_change_rate = static_cast<uint16_t>(rate);
      break;
    }
    case 6: {
      const uint32_t size = h264dec_bits_get_ue(bs) + 1;
      // A smaller list repeats over the picture (map builder).
      if (size > map_units) return H264_ERR_NOT_SUPPORT_FORMAT;
      pps->pic_size_in_map_units = size;
      pps->slice_group_id = arena_new<uint8_t>(&pps->head, size);
      if (!pps->slice_group_id) return H264_ERR_INSUFFICIENT_MEMORY;
      const int bits = h264_slice_group_id_bits(groups);
      for (uint32_t i = 0; i < size; ++i) {
        const uint32_t id = h264dec_bits_get(bs, bits);
        // The id width is rounded up to whole bits: 3 groups need 2 bits, so an id of 3 can be
        // read although only 0 to 2 exist.
        if (id >= static_cast<uint32_t>(groups)) return H264_ERR_INVALID_FORMAT;
        pps->slice_group_id[i] = static_cast<uint8_t>(id);
      }
      break;
    }
    default:  // 1: dispersed, nothing more
      break;
  }
  return 0;
}

// Writes *out only for a value in -12..12; after an error the caller's field keeps what it had.
int32_t parse_qp_offset(h264_entropy_state* bs, int8_t* out) {
  const int32_t v = h264dec_bits_get_se(bs);
  if (v < -12 || v > 12) return H264_ERR_INVALID_FORMAT;
  *out = static_cast<int8_t>(v);
  return 0;
}

}  // namespace

int32_t h264dec_parse_pps_body(h264_pps* pps, h264_entropy_state* bs) {
  return h264dec_parse_pps_body_for(pps, bs, nullptr);
}

// Reads the fields in bitstream order. The SPS is settled early because the slice groups need its
// picture size and the scaling matrix its chroma format. Fields whose syntax is absent are not
// written and keep the values pps came with; after an error the record is partly filled.
int32_t h264dec_parse_pps_body_for(h264_pps* pps, h264_entropy_state* bs, h264_sps* bind) {
  // 0..255: a larger coded id would land on another set's id in 8 bits.
  const uint32_t id = h264dec_bits_get_ue(bs);
  if (id > 255) return H264_ERR_INVALID_FORMAT;
  pps->pic_parameter_set_id = static_cast<uint8_t>(id);
  const uint32_t sps_id = h264dec_bits_get_ue(bs);
  h264_sps* sps = nullptr;
  if (bind) {
    if (sps_id != bind->seq_parameter_set_id) return H264_ERR_INVALID_PARAMETERS;
    // The record takes a reference of its own; the caller's reference to bind is not used up.
    h264_sps_addref(bind);
    sps = bind;
  } else if (sps_id <= 31) {
    sps = h264_sps_find(pps->head.node.ctx, static_cast<int>(sps_id));
  }
  // An id above 31 also ends here, as no lookup is made for it.
  if (!sps) return H264_ERR_NO_SEQUENCE_PARAMETERS;
  // Has to be set before parse_slice_groups, which reads it.
  pps->sps = sps;
  pps->seq_parameter_set_id = static_cast<uint8_t>(sps_id);
  // Adjacent flags are read together, first coded flag in the highest bit: bits 1, 0 give flags 2,
  // so entropy_coding_mode_flag is 1 and the other 0.
  const uint32_t flags = h264dec_bits_get(bs, 2);
  pps->entropy_coding_mode_flag = static_cast<uint8_t>(flags >> 1);
  pps->bottom_field_pic_order_in_frame_present_flag = static_cast<uint8_t>(flags & 1);

  const uint32_t groups = h264dec_bits_get_ue(bs) + 1;
  if (groups > 8) return H264_ERR_INVALID_FORMAT;
  pps->num_slice_groups = static_cast<uint8_t>(groups);
  if (groups > 1) {
    if (int32_t r = parse_slice_groups(pps, bs)) return r;
  }

  const uint32_t l0 = h264dec_bits_get_ue(bs) + 1;
  const uint32_t l1 = h264dec_bits_get_ue(bs) + 1;
  if (l0 > H264DEC_MAX_ACTIVE_REFS || l1 > H264DEC_MAX_ACTIVE_REFS)
    return H264_ERR_NOT_SUPPORT_FORMAT;
  pps->num_ref_idx_l0_default_active = static_cast<uint8_t>(l0);
  pps->num_ref_idx_l1_default_active = static_cast<uint8_t>(l1);
  const uint32_t weights = h264dec_bits_get(bs, 3);
  pps->weighted_pred_flag = static_cast<uint8_t>(weights >> 2);
  pps->weighted_bipred_idc = static_cast<uint8_t>(weights & 3);

  // Both are coded as a distance from 26: a coded -6 gives 20, and the range 0..51 allows -26 to
  // 25.
  const int32_t qp = h264dec_bits_get_se(bs) + 26;
  const int32_t qs = h264dec_bits_get_se(bs) + 26;
  if (qp < 0 || qp > 51 || qs < 0 || qs > 51) return H264_ERR_INVALID_FORMAT;
  pps->pic_init_qp = static_cast<uint8_t>(qp);
  pps->pic_init_qs = static_cast<uint8_t>(qs);
  if (int32_t r = parse_qp_offset(bs, &pps->chroma_qp_index_offset)) return r;
  // Default for a PPS that ends without the extension; the extension's own offset replaces it
  // below.
  pps->second_chroma_qp_index_offset = pps->chroma_qp_index_offset;
  const uint32_t tail = h264dec_bits_get(bs, 3);
  pps->deblocking_filter_control_present_flag = static_cast<uint8_t>(tail >> 2);
  pps->constrained_intra_pred_flag = static_cast<uint8_t>((tail >> 1) & 1);
  pps->redundant_pic_cnt_present_flag = static_cast<uint8_t>(tail & 1);

  // Negative is an error, 0 a PPS that ends here, which is valid and returns at once.
  const int more = h264dec_bits_more_rbsp_data(bs);
  if (more < 0) return H264_ERR_INVALID_STREAM;
  pps->extension_present = static_cast<uint8_t>(more);
  if (!more) return 0;
  const uint32_t ext = h264dec_bits_get(bs, 2);
  pps->transform_8x8_mode_flag = static_cast<uint8_t>(ext >> 1);
  pps->pic_scaling_matrix_present_flag = static_cast<uint8_t>(ext & 1);
  if (pps->pic_scaling_matrix_present_flag) {
    // No 8x8 lists without the 8x8 transform. With it, 4:4:4 has 6 and the other formats 2, on top
    // of the six 4x4 lists.
    const int n8x8 = (sps->chroma_format_idc == 3 ? 6 : 2) * pps->transform_8x8_mode_flag;
    if (int32_t r = h264dec_parse_scaling_matrix(&pps->head, bs, &pps->scaling, n8x8)) return r;
  }
  if (int32_t r = parse_qp_offset(bs, &pps->second_chroma_qp_index_offset)) return r;
  // Data left over after the last known field is accepted; only a reader error fails the parse.
  return h264dec_bits_more_rbsp_data(bs) < 0 ? H264_ERR_INVALID_STREAM : 0;
}

namespace {

// Parses the body at the reader of bs (the RBSP's first bytes, header byte
// first, at rbsp) into a new record bound to bind (or to the stored SPS it
// names) and stores it; the record keeps the bytes.
int32_t parse_and_store(h264_ctx* ctx, h264_entropy_state* bs, const uint8_t* rbsp, size_t bytes,
                        h264_sps* bind, h264_pps** out) {
  h264_pps* pps = h264_pps_new(ctx);
  if (!pps) return H264_ERR_INSUFFICIENT_MEMORY;
  int32_t r = h264dec_parse_pps_body_for(pps, bs, bind);
  if (r == 0) {
    // Kept so that h264dec_pps_rebind can parse the set again for another SPS. Allocated only once
    // the body has parsed.
    pps->rbsp = arena_new<uint8_t>(&pps->head, bytes);
    if (!pps->rbsp) r = H264_ERR_INSUFFICIENT_MEMORY;
  }
  if (r != 0) {
    h264_pps_release(pps);
    return r;
  }
  // Copied before the store: in a rebind rbsp belongs to the older record of this id, which the
  // new one is about to replace.
  std::memcpy(pps->rbsp, rbsp, bytes);
  pps->rbsp_bytes = static_cast<uint32_t>(bytes);
  h264_pps_store(pps);
  *out = pps;
  return 0;
}

}  // namespace

int32_t h264dec_parse_pps(h264_nal_unit* u) {
  h264_entropy_state bs;
  h264dec_unit_reader_load(u, &bs);
  h264_pps* pps = nullptr;
  const int32_t r =
      parse_and_store(u->node.ctx, &bs, u->payload,
                      static_cast<size_t>(u->payload_end - u->payload), nullptr, &pps);
  // Saved on failure too, so the unit's reader stands where the parse stopped.
  h264dec_unit_reader_save(u, &bs);
  return r;
}

h264_pps* h264dec_pps_rebind(const h264_pps* pps, h264_sps* sps, int32_t* result) {
  h264_entropy_state bs;
  h264dec_bits_init(&bs, pps->rbsp, pps->rbsp_bytes);
  // The kept bytes start with the one-byte NAL header, while the body parser expects the reader
  // just after it.
  h264dec_bits_get(&bs, 8);  // nal_unit_header()
  h264_pps* out = nullptr;
  *result = parse_and_store(pps->head.node.ctx, &bs, pps->rbsp, pps->rbsp_bytes, sps, &out);
  // This extra reference is the caller's to release. After a failed parse out is still null and
  // *result holds the code.
  if (out) h264_pps_addref(out);
  return out;
}
