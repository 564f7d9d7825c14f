# Makes the man page of ornmsg: help2man from ornmsg --help and --version, with the
# sections of ornmsg.h2m, its date in the ISO form that man and mandoc read (from
# SOURCE_DATE_EPOCH, the release's time), compressed as Debian ships man pages.
#   cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=ornmsg -DINCLUDE=ornmsg.h2m
#         -DNAME="..." -DOUTPUT=ornmsg.1 -P OrnmsgManPage.cmake
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --name=${NAME} --include=${INCLUDE}
                        --output=${OUTPUT} ${PROGRAM}
                COMMAND_ERROR_IS_FATAL ANY)
file(READ ${OUTPUT} _page)
string(TIMESTAMP _date "%Y-%m-%d" UTC)
string(REGEX REPLACE "\n\\.TH ([^ ]+) \"([^\"]*)\" \"[^\"]*\"" "\n.TH \\1 \"\\2\" \"${_date}\"" _page "${_page}")
file(WRITE ${OUTPUT} "${_page}")
execute_process(COMMAND ${GZIP} -9nf ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
