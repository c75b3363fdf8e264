# The sample models, written by modeltool from their descriptions into the
# game folder's model folder.
set(VOSTRAK_MODEL_NAMES panzer panzerturm lafette wiege rohr wiege2 rohr2 werfer raketenturm labor wiege3 buggy buggygun buggylafette fabrik turm baum fels schuss blitz kraftwerk bohrturm
                        lager wrack radar schuessel feuer rauch staub truemmer marker geruest anzeige tor
                        torfluegel laeufer huefte knie knoechel fuss werkstatt mauer)
# The hangar with its lift, the aircraft's ground point and two airframes.
list(APPEND VOSTRAK_MODEL_NAMES hangar hebebuehne flugpunkt flieger bomber)
set(VOSTRAK_MODEL_FILES)
foreach(name ${VOSTRAK_MODEL_NAMES})
  set(source ${CMAKE_SOURCE_DIR}/data/models/${name}.txt)
  set(output ${VOSTRAK_GAME_DIR}/gfx/modelle/${name}.spr)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/gfx/modelle
    COMMAND modeltool ${source} ${output}
    DEPENDS modeltool ${source}
    COMMENT "Writing model ${name}.spr"
    VERBATIM)
  list(APPEND VOSTRAK_MODEL_FILES ${output})
endforeach()
add_custom_target(sample_models DEPENDS ${VOSTRAK_MODEL_FILES})
add_dependencies(game sample_models)
