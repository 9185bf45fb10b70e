# Motion compensation of partitions against a clamping model of 8.4.2.
vela_test(NAME recon_mc_part_test SOURCES mc_part_test.cc)
# Implicit bi-prediction weights from real picture start in motion compensation.
vela_test(NAME recon_mc_implicit_test SOURCES mc_implicit_test.cc)
# Residual, intra and inter reconstruction of synthetic records against models
# of 8.3, 8.4.2 and 8.5.
vela_test(NAME recon_mb_test SOURCES recon_test.cc)
# Whole x264 CAVLC streams through the public decoder against x264's
# reconstruction, ffmpeg and (lossless) the source.
vela_test(NAME recon_x264_decode_test
  SOURCES x264_decode_test.cc ${PROJECT_SOURCE_DIR}/tools/host/md5.cc LABELS peer threads TIMEOUT 900)
