# Runs the seed runner with a stand-in driver (CHECK) on folders made under
# WORK: a run passes only when every folder named holds a seed and every
# seed came back from the driver.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/seeds ${WORK}/empty)
file(WRITE ${WORK}/seeds/a "one")
file(WRITE ${WORK}/seeds/b "")
file(WRITE ${WORK}/seeds/c "three")

# mode | folders | whether it passes | what it prints
set(cases
    "plain|seeds|1|3 of 3 seeds ran through the driver"
    "plain|seeds,seeds|1|6 of 6 seeds ran through the driver"
    "plain|empty|0|no seeds"
    "plain|seeds,empty|0|no seeds"
    "plain|missing|0|No such file"
    "exit|seeds|0|1 of 3 seeds came back"
    "quick_exit|seeds|0|1 of 3 seeds came back")
set(failures 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 mode)
  list(GET c 1 folders)
  list(GET c 2 passes)
  list(GET c 3 expected)
  string(REPLACE "," ";" folders "${folders}")
  list(TRANSFORM folders PREPEND ${WORK}/)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VORIX_SEED_CHECK=${mode} ${CHECK} ${folders}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(passes AND NOT status EQUAL 0)
    message(SEND_ERROR "${mode} on ${folders}: failed (${status}): ${said}")
  elseif(NOT passes AND status EQUAL 0)
    message(SEND_ERROR "${mode} on ${folders}: passed: ${said}")
  elseif(NOT said MATCHES "${expected}")
    message(SEND_ERROR "${mode} on ${folders}: said \"${said}\", not \"${expected}\"")
  else()
    message(STATUS "${mode} on ${folders}: ${said}")
  endif()
endforeach()
