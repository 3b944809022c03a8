# The user's cache folder as the tests see it (XDG_CACHE_HOME), holding a copy an earlier run of
# the program left in its clipboard folder. An engine or program started on the user's clipboard
# folder removes that copy at start (no run holds it, no clipboard names it): planted before the
# tests, it must be there as it was after them.
#   cmake -DCACHE=<folder> -DSTEP=plant|check -P user_cache.cmake
set(clipboard "${CACHE}/quolla/Quolla Clipboard")
set(file "${clipboard}/4242/folder/notes.txt")
set(text "copied on another computer")
set(expected "4242;4242/folder;4242/folder/notes.txt")

if(STEP STREQUAL "plant")
  file(REMOVE_RECURSE "${CACHE}")
  file(WRITE "${file}" "${text}")
  # As the program makes them: private to the user.
  file(CHMOD_RECURSE "${CACHE}/quolla" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
elseif(STEP STREQUAL "check")
  file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE "${clipboard}" "${clipboard}/*")
  list(SORT found)
  if(EXISTS "${file}")
    file(READ "${file}" read)
  endif()
  if(NOT found STREQUAL expected OR NOT read STREQUAL text)
    message(FATAL_ERROR "the tests changed the user's clipboard folder ${clipboard}: it holds \"${found}\"")
  endif()
else()
  message(FATAL_ERROR "STEP is plant or check")
endif()
