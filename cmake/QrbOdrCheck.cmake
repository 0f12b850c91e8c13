# One-definition-rule check of the test programs. Their objects carry GCC's
# link-time code besides the machine code (-ffat-lto-objects): the program
# links as usual (-fno-lto), and a partial link-time-optimised link of the
# same objects fails on a type that two of them define differently. The
# sanitizer builds leave it to the default build.
if(QRB_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QRB_ODR_CHECK ON)
else()
  set(QRB_ODR_CHECK OFF)
endif()
set(QRB_ODR_LINK ${CMAKE_CXX_COMPILER} -flto -Werror=odr -r -nostdlib)

function(_qrb_odr_objects target)
  target_compile_options(${target} PRIVATE -flto -ffat-lto-objects)
endfunction()

# qrb_odr_check(<target>) : builds with the target a check of its objects.
function(qrb_odr_check target)
  if(NOT QRB_ODR_CHECK)
    return()
  endif()
  _qrb_odr_objects(${target})
  target_link_options(${target} PRIVATE -fno-lto)
  set(merged ${CMAKE_CURRENT_BINARY_DIR}/${target}.odr.o)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.odr-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${QRB_ODR_LINK} -o ${merged} $<TARGET_OBJECTS:${target}>
    COMMAND ${CMAKE_COMMAND} -E rm -f ${merged}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS $<TARGET_OBJECTS:${target}>
    COMMAND_EXPAND_LISTS VERBATIM
    COMMENT "Checking ${target} for one-definition-rule violations")
  add_custom_target(${target}_odr ALL DEPENDS ${stamp})
  add_dependencies(${target}_odr ${target})
endfunction()

# The check itself: two files that define one type differently must fail it.
if(QRB_ODR_CHECK AND BUILD_TESTING)
  add_library(odr_type_defined_twice OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/test/odr_twice_a.cc ${CMAKE_CURRENT_LIST_DIR}/test/odr_twice_b.cc)
  _qrb_odr_objects(odr_type_defined_twice)
  add_test(NAME OdrCheck.FailsOnATypeDefinedTwice
    COMMAND ${QRB_ODR_LINK} -o ${CMAKE_CURRENT_BINARY_DIR}/odr_type_defined_twice.o
            $<TARGET_OBJECTS:odr_type_defined_twice>
    COMMAND_EXPAND_LISTS)
  set_tests_properties(OdrCheck.FailsOnATypeDefinedTwice PROPERTIES
    PASS_REGULAR_EXPRESSION "odr_twice_a.cc:[0-9:]+ error: type .*struct Pkt.* violates the C\\+\\+ One Definition Rule")
endif()
