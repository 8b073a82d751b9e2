# Man pages: each written at build time from the program's own --help and --version, so they
# cannot drift from its options. QT_QPA_PLATFORM spares the window's program a display should
# it ever need a platform before it prints its help.
set(summary_updater "update the firmware of a video-processing device over a serial line")
set(summary_updater-cli "update the firmware of a video-processing device without a window")
set(summary_updater-devsim "serve a simulated video-processing device on a pseudo-terminal")
set(summary_updater-svfprep "rewrite SVF files from vendor tools into the form Updater plays")
set(summary_updater-make-demo "write Updater's demo script and the files it names")
set(summary_updater-pack "make, sign, verify, list and extract Updater's update packages")
set(MAN_PAGES)
foreach(program ${UPDATER_PROGRAMS})
  # SEE ALSO: the other programs, and where the demo is.
  set(others ${UPDATER_PROGRAMS})
  list(REMOVE_ITEM others ${program})
  list(TRANSFORM others REPLACE "(.+)" ".BR \\1 (1)")
  list(JOIN others ",\n" see_also)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.h2m)
  string(CONCAT text "[SEE ALSO]\n${see_also}\n.PP\n"
    "The demo script and the files it names are installed in\n.I share/updater/examples\n"
    "under the installation prefix:\n.I /usr/share/updater/examples\nfrom the Debian package.\n")
  file(CONFIGURE OUTPUT ${include} CONTENT "@text@" @ONLY)  # touched only when it changes

  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${HELP2MAN} --no-info --section=1 "--name=${summary_${program}}"
            --include=${include} --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${program} ${include}
    COMMENT "Writing the man page of ${program}"
    VERBATIM)
  list(APPEND MAN_PAGES ${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${MAN_PAGES})
install(FILES ${MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
