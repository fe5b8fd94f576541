cmake_minimum_required(VERSION 3.20)
# Run by the docs target after doxygen (cmake -P, from the source folder, with DOCS_HTML set to the
# HTML folder). The front page links to the README's files as they lie in the source tree: the
# examples are copied beside it, each of their folders with a page listing its files, and then
# every relative link and picture of the front page must lead to a file of the HTML folder.
file(REMOVE_RECURSE ${DOCS_HTML}/examples)
file(COPY examples DESTINATION ${DOCS_HTML})

# A folder's page: its entries, folders first, each a link.
function(write_listing dir title)
    file(GLOB entries RELATIVE ${dir} ${dir}/*)
    list(SORT entries)
    set(folders "")
    set(files "")
    foreach(entry IN LISTS entries)
        if(IS_DIRECTORY ${dir}/${entry})
            list(APPEND folders "<li><a href=\"${entry}/index.html\">${entry}/</a></li>")
            write_listing(${dir}/${entry} "${title}/${entry}")
        elseif(NOT entry STREQUAL "index.html")
            list(APPEND files "<li><a href=\"${entry}\">${entry}</a></li>")
        endif()
    endforeach()
    list(JOIN folders "\n" folders)
    list(JOIN files "\n" files)
    file(WRITE ${dir}/index.html
         "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>${title}</title></head>\n"
         "<body><h1>${title}</h1>\n<ul>\n${folders}\n${files}\n</ul></body></html>\n")
endfunction()
write_listing(${DOCS_HTML}/examples examples)

# Every relative href and src of the front page, without its #part, must be there.
file(READ ${DOCS_HTML}/index.html page)
string(REGEX MATCHALL "(href|src)=\"[^\"]*\"" links "${page}")
set(missing "")
foreach(link IN LISTS links)
    string(REGEX REPLACE "^(href|src)=\"([^\"#]*).*$" "\\2" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:" OR target MATCHES "^/")
        continue()
    endif()
    if(NOT EXISTS ${DOCS_HTML}/${target})
        list(APPEND missing ${target})
    endif()
endforeach()
if(missing)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "The front page of the reference links to what it does not hold: ${missing}")
endif()
