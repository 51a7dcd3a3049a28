# Firmware for the call-chain generator (chain_gen.h): the call-stack firmware
# and both families' RTOS applications, each built with its start-up entering
# main by bl and by b with LR = 0, at -O0, -O2 and -Os, for the Cortex-M3 and
# the Cortex-M4F, and for each build a few nearby builds (one function with 2
# to 64 bytes of nop added, one function edited, another level, another core
# or the other family's application) that are wrong applications for its
# dumps. A manifest lists them for the generator. The builds the test suite
# samples are part of the fixtures; the whole set is the target
# elfscope_chain_firmware, which the sweep script builds.
#
# Included from this folder's CMakeLists.txt after FW, FW_OUT, ARM_GCC and
# RTOS_PLATFORM are set.

set(CHAIN_OUT ${FW_OUT}/chain)
set(CHAIN_MANIFEST ${CHAIN_OUT}/manifest.txt)
# Tail calls and shrink-wrapping as the optimiser makes them.
set(CHAIN_FLAGS -mthumb -g -ffunction-sections -ffreestanding -nostdlib -I${FW}
    -fdebug-prefix-map=${FW}=C:/work/NVL_SDK/examples/firmware -DTICK_DUMP)
set(CHAIN_CPU_m3 -mcpu=cortex-m3)
set(CHAIN_CPU_m4f -mcpu=cortex-m4 -mfloat-abi=hard -mfpu=fpv4-sp-d16 -DWITH_FPU)
set(CHAIN_STARTUP_bl)
set(CHAIN_STARTUP_b0 -DENTER_BY_BRANCH)
set(CHAIN_LEVELS O0 O2 Os)
set(CHAIN_PAD_SIZES 2 4 6 8 12 16 24 32 48 64)
set(CHAIN_PAD_FUNCS_callstack leaf mid helper main)
set(CHAIN_PAD_FUNCS_rtos blink_cb app_runnable app_parse_field app_handle_packet app_worker app_sensor)
set(CHAIN_EDITED_callstack mid)
set(CHAIN_EDITED_rtos app_handle_packet)
# The builds the test suite samples (base names); the rest are for the sweep.
# With the bases a test replays stops of (a walk that must end where its
# stack starts).
set(CHAIN_CI_BASES cs_b0_O2_m4f_psp cs_bl_Os_m3_msp rt_birch_b0_O2 cs_bl_Os_m4f_msp cs_b0_Os_m4f_msp
    cs_b0_Os_m3_msp rt_alder_bl_Os)

set(CHAIN_ALL_OUTPUTS)
set(CHAIN_CI_OUTPUTS)
set(CHAIN_MANIFEST_TEXT "")
set(chain_index 0)

# chain_elf(OUT ELF SOURCES src... FLAGS flag... LD script [LINK words...]
#           [PAD function bytes] [DEPENDS file...])
# Compiles and links one program; with PAD, the first source gets that many
# bytes of nop at the start of the function (through its assembly text).
function(chain_elf out)
  cmake_parse_arguments(A "" "LD" "SOURCES;FLAGS;LINK;PAD;DEPENDS" ${ARGN})
  get_filename_component(dir ${out} DIRECTORY)
  get_filename_component(stem ${out} NAME_WE)
  set(cmds)
  set(objs)
  set(first TRUE)
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(base ${src} NAME_WE)
    set(obj ${stem}_${base}.o)
    if(A_PAD AND first)
      list(GET A_PAD 0 fn)
      list(GET A_PAD 1 bytes)
      math(EXPR nops "${bytes} / 2")
      set(asm ${stem}_${base}.s)
      list(APPEND cmds
           COMMAND ${ARM_GCC} ${A_FLAGS} -S ${src} -o ${asm}
           COMMAND sed -i "s/^${fn}:$/${fn}:\\n\\t.rept ${nops}\\n\\tnop\\n\\t.endr/" ${asm}
           COMMAND grep -q "^\t.rept ${nops}$" ${asm}
           COMMAND ${ARM_GCC} ${A_FLAGS} -c ${asm} -o ${obj})
    else()
      list(APPEND cmds COMMAND ${ARM_GCC} ${A_FLAGS} -c ${src} -o ${obj})
    endif()
    set(first FALSE)
    list(APPEND objs ${obj})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    ${cmds}
    COMMAND ${ARM_GCC} ${A_FLAGS} -T ${A_LD} ${objs} ${A_LINK} -lgcc -o ${out}
    WORKING_DIRECTORY ${dir}
    DEPENDS ${A_SOURCES} ${A_LD} ${A_DEPENDS} ${FW}/trace.h ${FW}/rtos.h
    COMMENT "Building ${out}"
    VERBATIM)
endfunction()

# Appends a line to the manifest text and the output to the right lists.
macro(chain_note base line output)
  string(APPEND CHAIN_MANIFEST_TEXT "${line}\n")
  list(APPEND CHAIN_ALL_OUTPUTS ${output})
  if(${base} IN_LIST CHAIN_CI_BASES)
    list(APPEND CHAIN_CI_OUTPUTS ${output})
  endif()
endmacro()

# Three pads of one base, picked by its index so that the bases together use
# every function and size.
function(chain_pads kind index out_var)
  set(funcs ${CHAIN_PAD_FUNCS_${kind}})
  list(LENGTH funcs nf)
  list(LENGTH CHAIN_PAD_SIZES ns)
  set(pads)
  foreach(step 0 1 2)
    math(EXPR fi "(${index} + ${step}) % ${nf}")
    math(EXPR si "(${index} + ${step} * 3 + ${step}) % ${ns}")
    list(GET funcs ${fi} fn)
    list(GET CHAIN_PAD_SIZES ${si} bytes)
    list(APPEND pads "${fn}:${bytes}")
  endforeach()
  set(${out_var} ${pads} PARENT_SCOPE)
endfunction()

# The call-stack firmware: one program, on the main or the process stack.
foreach(startup bl b0)
  foreach(level IN LISTS CHAIN_LEVELS)
    foreach(core m3 m4f)
      foreach(stack msp psp)
        set(name cs_${startup}_${level}_${core}_${stack})
        set(dir ${CHAIN_OUT}/${name})
        file(MAKE_DIRECTORY ${dir})
        set(flags ${CHAIN_FLAGS} -${level} ${CHAIN_CPU_${core}} ${CHAIN_STARTUP_${startup}})
        if(stack STREQUAL "psp")
          list(APPEND flags -DON_PSP)
        endif()
        set(common SOURCES ${FW}/callstack.c ${FW}/trace.c LD ${FW}/callstack.ld)
        chain_elf(${dir}/app.elf ${common} FLAGS ${flags})
        chain_note(name "base ${name} kind=callstack startup=${startup} level=${level} core=${core} stack=${stack} app=${dir}/app.elf" ${dir}/app.elf)
        chain_pads(callstack ${chain_index} pads)
        foreach(pad IN LISTS pads)
          string(REPLACE ":" ";" p ${pad})
          list(GET p 0 fn)
          list(GET p 1 bytes)
          chain_elf(${dir}/pad_${fn}_${bytes}.elf ${common} FLAGS ${flags} PAD ${fn} ${bytes})
          chain_note(name "nearby ${name} form=pad:${fn}:${bytes} app=${dir}/pad_${fn}_${bytes}.elf" ${dir}/pad_${fn}_${bytes}.elf)
        endforeach()
        chain_elf(${dir}/edit.elf ${common} FLAGS ${flags} -DEDIT_BODY)
        chain_note(name "nearby ${name} form=edit:${CHAIN_EDITED_callstack} app=${dir}/edit.elf" ${dir}/edit.elf)
        # Another level and the other core are other bases' programs.
        foreach(other IN LISTS CHAIN_LEVELS)
          if(NOT other STREQUAL level)
            string(APPEND CHAIN_MANIFEST_TEXT
                   "nearby ${name} form=level:${other} app=${CHAIN_OUT}/cs_${startup}_${other}_${core}_${stack}/app.elf\n")
          endif()
        endforeach()
        if(core STREQUAL "m3")
          set(other_core m4f)
        else()
          set(other_core m3)
        endif()
        string(APPEND CHAIN_MANIFEST_TEXT
               "nearby ${name} form=core:${other_core} app=${CHAIN_OUT}/cs_${startup}_${level}_${other_core}_${stack}/app.elf\n")
        math(EXPR chain_index "${chain_index} + 1")
      endforeach()
    endforeach()
  endforeach()
endforeach()

# The RTOS platform (the bundle) and its application: Alder on the Cortex-M3
# stopping on an assertion, Birch on the Cortex-M4F stopping on a fault.
foreach(startup bl b0)
  foreach(level IN LISTS CHAIN_LEVELS)
    foreach(family alder birch)
      set(name rt_${family}_${startup}_${level})
      set(dir ${CHAIN_OUT}/${name})
      file(MAKE_DIRECTORY ${dir}/bundle)
      if(family STREQUAL "birch")
        set(core m4f)
        set(ll_tasks 24)
        set(stop)
        set(other_family alder)
      else()
        set(core m3)
        set(ll_tasks 33)
        set(stop -DFAULT_BY_ASSERTION)
        set(other_family birch)
      endif()
      set(series ${family}e)
      set(flags ${CHAIN_FLAGS} ${CHAIN_CPU_${core}} ${CHAIN_STARTUP_${startup}})
      set(platform ${dir}/typical_${series}.elf)
      chain_elf(${platform} SOURCES ${RTOS_PLATFORM} FLAGS ${flags} -${level} -DLL_TASKS=${ll_tasks}
                LD ${FW}/rtos_platform.ld)
      add_custom_command(
        OUTPUT ${dir}/rtos.db ${dir}/bundle/names_${series}.txt
        COMMAND ${CMAKE_COMMAND} -E rm -f ../rtos.db
        COMMAND $<TARGET_FILE:elfscope> convert-platform ${platform} .
        COMMAND $<TARGET_FILE:elfscope> dump-funs ${platform} names_${series}.txt
        COMMAND 7zz a -bd -bso0 -p${BUNDLE_PASSWORD} ../rtos.db v3.0.0_typical_${series}.asm
        WORKING_DIRECTORY ${dir}/bundle
        DEPENDS elfscope ${platform}
        COMMENT "Converting the RTOS platform ${name}"
        VERBATIM)
      set(app_args SOURCES ${FW}/rtos_app.c LD ${FW}/rtos_app.ld LINK -Wl,--just-symbols=${platform}
          DEPENDS ${platform})
      set(app_flags ${flags} ${stop})
      chain_elf(${dir}/app.elf ${app_args} FLAGS ${app_flags} -${level})
      chain_note(name "base ${name} kind=rtos family=${family} series=${series} startup=${startup} level=${level} core=${core} stack=psp app=${dir}/app.elf platform=${platform} db=${dir}/rtos.db names=${dir}/bundle/names_${series}.txt" "${dir}/app.elf;${dir}/rtos.db")
      chain_pads(rtos ${chain_index} pads)
      foreach(pad IN LISTS pads)
        string(REPLACE ":" ";" p ${pad})
        list(GET p 0 fn)
        list(GET p 1 bytes)
        chain_elf(${dir}/pad_${fn}_${bytes}.elf ${app_args} FLAGS ${app_flags} -${level} PAD ${fn} ${bytes})
        chain_note(name "nearby ${name} form=pad:${fn}:${bytes} app=${dir}/pad_${fn}_${bytes}.elf" ${dir}/pad_${fn}_${bytes}.elf)
      endforeach()
      chain_elf(${dir}/edit.elf ${app_args} FLAGS ${app_flags} -${level} -DEDIT_BODY)
      chain_note(name "nearby ${name} form=edit:${CHAIN_EDITED_rtos} app=${dir}/edit.elf" ${dir}/edit.elf)
      # The same application at the other levels, linked to this platform.
      foreach(other IN LISTS CHAIN_LEVELS)
        if(NOT other STREQUAL level)
          chain_elf(${dir}/level_${other}.elf ${app_args} FLAGS ${app_flags} -${other})
          chain_note(name "nearby ${name} form=level:${other} app=${dir}/level_${other}.elf" ${dir}/level_${other}.elf)
        endif()
      endforeach()
      string(APPEND CHAIN_MANIFEST_TEXT
             "nearby ${name} form=family:${other_family} app=${CHAIN_OUT}/rt_${other_family}_${startup}_${level}/app.elf\n")
      math(EXPR chain_index "${chain_index} + 1")
    endforeach()
  endforeach()
endforeach()

file(WRITE ${CHAIN_MANIFEST}.in "${CHAIN_MANIFEST_TEXT}")
configure_file(${CHAIN_MANIFEST}.in ${CHAIN_MANIFEST} COPYONLY)
add_custom_target(elfscope_chain_firmware DEPENDS ${CHAIN_ALL_OUTPUTS})
