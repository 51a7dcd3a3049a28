# Firmware for the call-chain generator (chain_gen.h), each program built at
# -O0, -O2 and -Os, and for each build its nearby builds (wrong applications
# for its dumps):
# - cs: the call-stack firmware (leaf <- mid <- main), entering main by bl and
#   by b with LR = 0, for the Cortex-M3 and the Cortex-M4F, on the main stack
#   and on a process stack; nearby: three functions with 2 to 64 bytes of nop
#   added, mid edited, another level, the other core.
# - dc: deep chains (chains.c), entering main by bl, by b with LR = 0 and
#   through a register, on the main stack and on a process stack whose start
#   the reset code writes from a symbol, from a literal or from a value
#   computed at run time, ending by a fault in a leaf or by a call through a
#   bad pointer; nearby: each function in turn with 2 to 64 bytes of nop, each
#   function in turn edited, another level, the other core.
# - rt: both families' RTOS applications (tasks started below guards of 0 to
#   64 bytes at the top of their stacks), entering the platform by bl, by b
#   with LR = 0 and through a register; nearby: each application function in
#   turn with nops and edited, another level, the other family.
# A manifest lists them for the generator. The builds the test suite samples
# are part of the fixtures; the whole set is the target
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
set(CHAIN_STARTUP_fp -DENTER_BY_POINTER)
set(CHAIN_LEVELS O0 O2 Os)
set(CHAIN_PAD_SIZES 2 4 6 8 12 16 20 24 32 48 64)
set(CHAIN_PAD_FUNCS_callstack leaf mid helper main)
set(CHAIN_EDITED_callstack mid)
# Every function of the deep chains and of the RTOS application, in the order
# of their numbers for EDIT=n.
set(CHAIN_FUNCS_deep leaf bad_call d4 hop d3 big wide d2 d1 helper left right tailer dyn_leaf dyn_alloca dyn_vla
    main)
set(CHAIN_FUNCS_rtos blink_cb watchdog_cb report_cb app_runnable app_parse_field app_handle_packet app_worker
    sensor_update app_sensor app_logger app_once app_waiter app_parked app_main)
set(CHAIN_STACK_psp_sym -DPSP_SYMBOL)
set(CHAIN_STACK_psp_lit -DPSP_LITERAL)
set(CHAIN_STACK_psp_run -DPSP_COMPUTED)
# The builds the test suite samples (base names); the rest are for the sweep.
# With the bases the tests replay stops of.
set(CHAIN_CI_BASES cs_b0_O2_m4f_psp cs_bl_Os_m3_msp cs_bl_Os_m4f_msp cs_b0_Os_m4f_msp cs_b0_Os_m3_msp cs_b0_O0_m4f_msp
    dc_b0_O2_m4f_psp_sym dc_fp_Os_m3_msp dc_bl_O2_m3_psp_lit dc_b0_Os_m4f_psp_run rt_birch_b0_O2 rt_alder_bl_Os
    rt_birch_fp_Os)

set(CHAIN_ALL_OUTPUTS)
set(CHAIN_CI_OUTPUTS)
set(CHAIN_MANIFEST_TEXT "")
set(chain_index 0)

# chain_elf(OUT ELF SOURCES src... FLAGS flag... LD script [LINK words...]
#           [OBJECTS obj...] [PAD function bytes] [DEPENDS file...])
# Compiles and links one program (with the objects given, built elsewhere);
# with PAD, the first source gets that many bytes of nop at the start of the
# function (through its assembly text).
function(chain_elf out)
  cmake_parse_arguments(A "" "LD" "SOURCES;FLAGS;LINK;OBJECTS;PAD;DEPENDS" ${ARGN})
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
    COMMAND ${ARM_GCC} ${A_FLAGS} -T ${A_LD} ${objs} ${A_OBJECTS} ${A_LINK} -lgcc -o ${out}
    WORKING_DIRECTORY ${dir}
    DEPENDS ${A_SOURCES} ${A_OBJECTS} ${A_LD} ${A_DEPENDS} ${FW}/trace.h ${FW}/rtos.h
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

# One pad of every function of a kind, the sizes taken in turn from the
# base's index on.
function(chain_pad_each kind index out_var)
  set(funcs ${CHAIN_FUNCS_${kind}})
  list(LENGTH CHAIN_PAD_SIZES ns)
  set(pads)
  set(fi 0)
  foreach(fn IN LISTS funcs)
    math(EXPR si "(${index} + ${fi}) % ${ns}")
    list(GET CHAIN_PAD_SIZES ${si} bytes)
    list(APPEND pads "${fn}:${bytes}")
    math(EXPR fi "${fi} + 1")
  endforeach()
  set(${out_var} ${pads} PARENT_SCOPE)
endfunction()

# The nearby builds of one base that change its own source: each function in
# turn with nops (PADS from chain_pad_each, plus EXTRA_PADS) and edited (EDIT=n).
# chain_each_nearby(BASE DIR FUNCS_KIND PADS... ARGS chain_elf words...)
function(chain_each_nearby base dir kind)
  cmake_parse_arguments(A "" "" "PADS;ARGS" ${ARGN})
  set(text "")
  set(outputs)
  foreach(pad IN LISTS A_PADS)
    string(REPLACE ":" ";" p ${pad})
    list(GET p 0 fn)
    list(GET p 1 bytes)
    chain_elf(${dir}/pad_${fn}_${bytes}.elf ${A_ARGS} PAD ${fn} ${bytes})
    string(APPEND text "nearby ${base} form=pad:${fn}:${bytes} app=${dir}/pad_${fn}_${bytes}.elf\n")
    list(APPEND outputs ${dir}/pad_${fn}_${bytes}.elf)
  endforeach()
  set(n 1)
  foreach(fn IN LISTS CHAIN_FUNCS_${kind})
    chain_elf(${dir}/edit_${fn}.elf ${A_ARGS} -DEDIT=${n})
    string(APPEND text "nearby ${base} form=edit:${fn} app=${dir}/edit_${fn}.elf\n")
    list(APPEND outputs ${dir}/edit_${fn}.elf)
    math(EXPR n "${n} + 1")
  endforeach()
  set(NEARBY_TEXT "${text}" PARENT_SCOPE)
  set(NEARBY_OUTPUTS ${outputs} PARENT_SCOPE)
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
        if(stack STREQUAL "psp")
          set(stack_form psp_sym)
        else()
          set(stack_form msp)
        endif()
        chain_note(name "base ${name} kind=callstack startup=${startup} level=${level} core=${core} stack=${stack_form} end=leaf app=${dir}/app.elf" ${dir}/app.elf)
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

# The deep chains: one program, on the main stack or a process stack. Half of
# the builds end by a call through a bad pointer, the others by a fault in
# the leaf, spread over start-ups, levels and cores.
set(dc_bases)
foreach(stack msp psp_sym)
  foreach(core m3 m4f)
    list(APPEND dc_bases "${stack}:${core}")
  endforeach()
endforeach()
list(APPEND dc_bases psp_lit:m3 psp_run:m4f)
set(startup_index 0)
foreach(startup bl b0 fp)
  set(level_index 0)
  foreach(level IN LISTS CHAIN_LEVELS)
    foreach(form IN LISTS dc_bases)
      string(REPLACE ":" ";" f ${form})
      list(GET f 0 stack)
      list(GET f 1 core)
      set(name dc_${startup}_${level}_${core}_${stack})
      set(dir ${CHAIN_OUT}/${name})
      file(MAKE_DIRECTORY ${dir})
      set(flags ${CHAIN_FLAGS} -${level} ${CHAIN_CPU_${core}} ${CHAIN_STARTUP_${startup}} ${CHAIN_STACK_${stack}})
      if(core STREQUAL "m3")
        math(EXPR odd "(${startup_index} + ${level_index} + 1) % 2")
      else()
        math(EXPR odd "(${startup_index} + ${level_index}) % 2")
      endif()
      if(odd)
        set(end pointer)
        list(APPEND flags -DEND_BY_POINTER)
      else()
        set(end leaf)
      endif()
      # The trace routines are the same in every nearby build of the base.
      add_custom_command(
        OUTPUT ${dir}/trace.o
        COMMAND ${ARM_GCC} ${flags} -c ${FW}/trace.c -o trace.o
        WORKING_DIRECTORY ${dir}
        DEPENDS ${FW}/trace.c ${FW}/trace.h
        COMMENT "Building ${dir}/trace.o"
        VERBATIM)
      set(common SOURCES ${FW}/chains.c OBJECTS ${dir}/trace.o LD ${FW}/callstack.ld)
      chain_elf(${dir}/app.elf ${common} FLAGS ${flags})
      chain_note(name "base ${name} kind=deep startup=${startup} level=${level} core=${core} stack=${stack} end=${end} app=${dir}/app.elf" ${dir}/app.elf)
      chain_pad_each(deep ${chain_index} pads)
      chain_each_nearby(${name} ${dir} deep PADS ${pads} Reset_Handler:20 ARGS ${common} FLAGS ${flags})
      string(APPEND CHAIN_MANIFEST_TEXT "${NEARBY_TEXT}")
      list(APPEND CHAIN_ALL_OUTPUTS ${NEARBY_OUTPUTS})
      if(name IN_LIST CHAIN_CI_BASES)
        list(APPEND CHAIN_CI_OUTPUTS ${NEARBY_OUTPUTS})
      endif()
      foreach(other IN LISTS CHAIN_LEVELS)
        if(NOT other STREQUAL level)
          string(APPEND CHAIN_MANIFEST_TEXT
                 "nearby ${name} form=level:${other} app=${CHAIN_OUT}/dc_${startup}_${other}_${core}_${stack}/app.elf\n")
        endif()
      endforeach()
      if(stack STREQUAL "msp" OR stack STREQUAL "psp_sym")
        if(core STREQUAL "m3")
          set(other_core m4f)
        else()
          set(other_core m3)
        endif()
        string(APPEND CHAIN_MANIFEST_TEXT
               "nearby ${name} form=core:${other_core} app=${CHAIN_OUT}/dc_${startup}_${level}_${other_core}_${stack}/app.elf\n")
      endif()
      math(EXPR chain_index "${chain_index} + 1")
    endforeach()
    math(EXPR level_index "${level_index} + 1")
  endforeach()
  math(EXPR startup_index "${startup_index} + 1")
endforeach()

# The RTOS platform (the bundle) and its application: Alder on the Cortex-M3
# stopping on an assertion, Birch on the Cortex-M4F stopping on a fault.
foreach(startup bl b0 fp)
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
      set(flags ${CHAIN_FLAGS} ${CHAIN_CPU_${core}} ${CHAIN_STARTUP_${startup}} -DTASK_TOP_RESERVE)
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
      chain_note(name "base ${name} kind=rtos family=${family} series=${series} startup=${startup} level=${level} core=${core} stack=task end=${family} app=${dir}/app.elf platform=${platform} db=${dir}/rtos.db names=${dir}/bundle/names_${series}.txt" "${dir}/app.elf;${dir}/rtos.db")
      chain_pad_each(rtos ${chain_index} pads)
      chain_each_nearby(${name} ${dir} rtos PADS ${pads} ARGS ${app_args} FLAGS ${app_flags} -${level})
      string(APPEND CHAIN_MANIFEST_TEXT "${NEARBY_TEXT}")
      list(APPEND CHAIN_ALL_OUTPUTS ${NEARBY_OUTPUTS})
      if(name IN_LIST CHAIN_CI_BASES)
        list(APPEND CHAIN_CI_OUTPUTS ${NEARBY_OUTPUTS})
      endif()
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
