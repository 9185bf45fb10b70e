# The loop filter: kernels, boundary strength, edge drivers, row pipeline.
vela_test(NAME recon_dblock_kernels_test SOURCES dblock_kernels_test.cc)
vela_test(NAME recon_dblock_picture_test SOURCES dblock_picture_test.cc)
vela_test(NAME recon_dblock_bs_test SOURCES dblock_bs_test.cc)
vela_test(NAME recon_dblock_pipeline_test SOURCES dblock_pipeline_test.cc LABELS threads)
