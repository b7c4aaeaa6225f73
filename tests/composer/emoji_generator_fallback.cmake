# The emoji catalogue generator over a tiny emoji-test.txt: an emoji with a
# Russian CLDR name keeps it, one with only an English name takes that one,
# one CLDR does not know takes the Unicode name from emoji-test.txt, and one
# with no name anywhere is left out.
#   cmake -DGENERATOR=<path> -DWORK=<dir> -P emoji_generator_fallback.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/emoji-test.txt"
"# Version: 15.0
# group: Smileys & Emotion
1F600 ; fully-qualified # 😀 E1.0 grinning face
1FAE8 ; fully-qualified # 🫨 E15.0 shaking face
1FA77 ; fully-qualified # 🩷 E15.0 pink heart
1FAE9 ; fully-qualified # E99.0
")
string(ASCII 34 Q)
set(head "<?xml version=${Q}1.0${Q} encoding=${Q}UTF-8${Q}?>\n<ldml><annotations>\n")
set(tail "</annotations></ldml>\n")
file(WRITE "${WORK}/ru.xml" "${head}<annotation cp=${Q}😀${Q}>улыбка | лицо</annotation>\n<annotation cp=${Q}😀${Q} type=${Q}tts${Q}>широкая улыбка</annotation>\n${tail}")
file(WRITE "${WORK}/ru-derived.xml" "${head}${tail}")
file(WRITE "${WORK}/en.xml" "${head}<annotation cp=${Q}😀${Q} type=${Q}tts${Q}>grinning face</annotation>\n<annotation cp=${Q}🫨${Q}>shock | vibrate</annotation>\n<annotation cp=${Q}🫨${Q} type=${Q}tts${Q}>shaking face</annotation>\n${tail}")
file(WRITE "${WORK}/en-derived.xml" "${head}${tail}")
execute_process(
  COMMAND "${GENERATOR}" "${WORK}/emoji-test.txt" "${WORK}/ru.xml" "${WORK}/ru-derived.xml"
          "${WORK}/en.xml" "${WORK}/en-derived.xml" "${WORK}/catalog.json"
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE complained)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "generator failed (${status}): ${said}${complained}")
endif()
file(READ "${WORK}/catalog.json" catalogue)
foreach(expected "широкая улыбка" "shaking face shock vibrate" "\"pink heart\",\"pink heart\"")
  string(FIND "${catalogue}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "catalogue lacks \"${expected}\": ${catalogue}")
  endif()
endforeach()
foreach(unexpected "grinning face" "\"E99.0\"")
  string(FIND "${catalogue}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "catalogue holds \"${unexpected}\": ${catalogue}")
  endif()
endforeach()
string(FIND "${said}" "2 named in English only, 1 without a name left out" at)
if(at EQUAL -1)
  message(FATAL_ERROR "unexpected count: ${said}")
endif()
