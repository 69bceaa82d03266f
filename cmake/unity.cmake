# Several sources to a compile (TARVEX_UNITY, on by default). A widget unit spends most of
# its compile on the Qt and project headers it includes (the window's header alone is
# about 166,000 lines), so compiling a handful of files as one unit parses them once.
#
# CMake's own unity build writes absolute paths into its unit files, which keys each object
# in the compiler cache to the clone's folder; these units include their files by a path
# relative to the unit, so a clone in another folder still hits.
option(TARVEX_UNITY "Compile several sources as one unit" ON)
set(TARVEX_UNITY_BATCH 8 CACHE STRING "Sources of a library compiled as one unit")
set(TARVEX_UNITY_TEST_BATCH 6 CACHE STRING "Test files compiled as one unit")

# tarvex_unity_write(out_var dir stem content): writes dir/stem.cpp when its text changes
# (an unchanged unit is not compiled again) and returns its path.
function(tarvex_unity_write out_var dir stem content)
  set(path "${dir}/${stem}.cpp")
  file(CONFIGURE OUTPUT "${path}" CONTENT "${content}" @ONLY)
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

# tarvex_unity(target): compiles the target's .cpp sources TARVEX_UNITY_BATCH to a unit,
# each unit from one folder, so that a file-local name two folders both define never
# meets (one that two files of a unit both define fails that unit's compile).
function(tarvex_unity target)
  if(NOT TARVEX_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(files)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.cpp$")
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${source_dir}/${src}")
      endif()
      list(APPEND files "${src}")
    endif()
  endforeach()
  list(SORT files)
  set(dir "${binary_dir}/${target}_units")
  set(units)
  set(content "")
  set(count 0)
  set(index 0)
  set(skip_pch OFF)
  set(folder "")
  list(APPEND files "<end>")
  foreach(src IN LISTS files)
    get_filename_component(src_folder "${src}" DIRECTORY)
    if(count GREATER 0 AND (count EQUAL TARVEX_UNITY_BATCH OR NOT src_folder STREQUAL folder))
      tarvex_unity_write(unit "${dir}" "unit_${index}" "// Generated: compiles these files as one unit.\n${content}")
      if(skip_pch)
        set_source_files_properties("${unit}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
      list(APPEND units "${unit}")
      math(EXPR index "${index} + 1")
      set(content "")
      set(count 0)
      set(skip_pch OFF)
    endif()
    if(src STREQUAL "<end>")
      break()
    endif()
    set(folder "${src_folder}")
    file(RELATIVE_PATH rel "${dir}" "${src}")
    string(APPEND content "#include \"${rel}\"\n")
    set_source_files_properties("${src}" PROPERTIES HEADER_FILE_ONLY ON)
    get_source_file_property(no_pch "${src}" SKIP_PRECOMPILE_HEADERS)
    if(no_pch)
      set(skip_pch ON)
    endif()
    math(EXPR count "${count} + 1")
  endforeach()
  # moc reads the units too: it makes nothing of them (its output comes in through their
  # files, which include it themselves), but its step then depends on them. It depends only
  # on the files it read last time, so a file new to a unit would not wake it.
  target_sources(${target} PRIVATE ${units})
endfunction()

# tarvex_unity_tests(target file...): the test files TARVEX_UNITY_TEST_BATCH to a unit,
# each inside a namespace of its own (tarvex_test_<name>), so that their file-local names
# never meet. Every header a file includes comes first, outside the namespaces: the file's
# own #include lines then find each header already read. Its main registers itself under
# its name instead (tests/support/combined/combined_test.h).
function(tarvex_unity_tests target)
  set(files ${ARGN})
  list(SORT files)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_units")
  set(units)
  set(index 0)
  list(LENGTH files left)
  while(left GREATER 0)
    set(headers "")
    set(body "")
    set(count 0)
    while(left GREATER 0 AND count LESS TARVEX_UNITY_TEST_BATCH)
      list(POP_FRONT files src)
      file(STRINGS "${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]")
      foreach(line IN LISTS lines)
        string(FIND "\n${headers}" "\n${line}\n" seen)
        if(NOT line MATCHES "\\.moc[\">]" AND seen EQUAL -1)
          string(APPEND headers "${line}\n")
        endif()
      endforeach()
      get_filename_component(name "${src}" NAME_WE)
      file(RELATIVE_PATH rel "${dir}" "${src}")
      string(APPEND body "\n#define TARVEX_TEST_NAME \"${name}\"\nnamespace tarvex_test_${name} {\n"
                         "#include \"${rel}\"\n}  // namespace tarvex_test_${name}\n#undef TARVEX_TEST_NAME\n")
      set_source_files_properties("${src}" PROPERTIES HEADER_FILE_ONLY ON)
      math(EXPR count "${count} + 1")
      math(EXPR left "${left} - 1")
    endwhile()
    tarvex_unity_write(unit "${dir}" "unit_${index}"
      "// Generated: compiles these test files as one unit.\n${headers}#include \"support/combined/combined_test.h\"\n${body}")
    list(APPEND units "${unit}")
    math(EXPR index "${index} + 1")
  endwhile()
  # moc reads the units too: it makes nothing of them (its output comes in through their
  # files, which include it themselves), but its step then depends on them. It depends only
  # on the files it read last time, so a file new to a unit would not wake it.
  target_sources(${target} PRIVATE ${units})
endfunction()
