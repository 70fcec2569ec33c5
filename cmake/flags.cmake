# Flags every target of the project gets.
#
# Two peers of an online match must compute the same bits, so floating point
# is plain IEEE single/double on SSE: no fast-math, no contraction into fused
# multiply-adds, no x87 (the x86-64 default, stated for clarity).
add_compile_options(
  -Wall -Wextra
  -ffp-contract=off -fno-fast-math
  $<$<COMPILE_LANGUAGE:C,CXX>:-mfpmath=sse>
)

if(QK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QK_THREAD_SANITIZE)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
