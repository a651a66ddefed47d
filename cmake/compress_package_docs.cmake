# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the files it has installed into its staging folder,
# before it packs them: manual pages and the documentation (the README, the changelog and the
# guide's pages) are compressed as Debian's policy asks, with gzip -9n, which leaves out the file's
# name and time so that the package is the same on every build. Symbolic links to manual pages would need their names changed too; there are none.
if(NOT CPACK_TEMPORARY_INSTALL_DIRECTORY)
  message(FATAL_ERROR "compress_package_docs.cmake runs from cpack, on its staging folder")
endif()
file(GLOB_RECURSE pages LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*")
file(GLOB_RECURSE docs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*.md")
foreach(file IN LISTS pages docs)
  if(file MATCHES "\\.gz$")
    continue()
  endif()
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed (${status})")
  endif()
endforeach()
if(NOT pages OR NOT docs)
  message(FATAL_ERROR "no manual pages or documentation found to compress under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
