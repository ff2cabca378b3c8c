#pragma once
// Every language key with its English text, in the order the loader reads
// them. One line per text: X(key, English text). A CR inside a text stands
// where the text breaks its line; a language file writes it as "#13".
// Kept apart from ResStr.h so the table and the variables are made from one
// list and cannot drift.

// clang-format off
#define VORIX_LANGUAGE_TEXTS(X) \
  X(MSG_APPLICATION_BADFILE, "Can not open the file %s.\rplease ensure the integriry of the file , or reinstall it again.") \
  X(MSG_APPLICATION_ERROR, "Error") \
  X(MSG_APPLICATION_WARNING, "Warning") \
  X(MSG_APPLICATION_INFORMATION, "Information") \
  X(MSG_APPLICATION_FOLDERNOTCREATED, "The folder %s cannot be created: %s.\rPictures and videos cannot be saved there until it can be created or another storage folder is chosen.") \
  X(MSG_APPLICATION_NOTAFILESYSTEMFOLDER, "%s is not a folder of this computer's file system (a place on the network that is not mounted here), so pictures and videos cannot be saved there, and the storage folder stays as it was.\rMount the share on this computer first, then choose the folder where it is mounted.") \
  X(MSG_APPLICATION_SETTINGSNOTSAVED, "The settings cannot be saved to %s: %s.\rThe program runs with them, but changes to the settings will not be kept.") \
  X(MSG_APPLICATION_NOOPENER, "No program is installed to open %s.\rInstall xdg-utils (xdg-open) to open help pages, web addresses and mail links.") \
  X(MSG_APPLICATION_NOTOPENED, "%s could not be opened: no program on this desktop took it (xdg-open ended with status %s).\rSet up a program for it on this desktop: a video player or picture viewer for captured files, a web browser for help pages and web addresses, a mail program for mail links.") \
  X(MSG_APPLICATION_SETTINGSTOOLARGE, "%s is %s, far larger than any settings file this program writes, so it was not read and the default settings are used.\rThe file is kept as %s.") \
  X(MSG_APPLICATION_SETTINGSDAMAGED, "%s is damaged: most of its lines are not settings, so it was not read and the default settings are used.\rThe file is kept as %s.") \
  X(MSG_APPLICATION_LANGUAGEMISSING, "The language file %s is not there, so the English texts are shown. To choose another language, open a page from the start page and use %s → %s, or put the file back.") \
  X(MSG_APPLICATION_LANGUAGETOOLARGE, "The language file %s is %s, far larger than any language file, so it was not read and the English texts are shown.") \
  X(MSG_APPLICATION_SETTINGSRESET, "Some settings in %s could not be read and were put back to their defaults: %s.") \
  X(MSG_APPLICATION_FILESINUSERFOLDERS, "Your files cannot be kept in the program's folder %s, so the settings are kept in %s, the alarm log and the pictures waiting for mail and upload in %s, and your recordings and snapshots go to %s.") \
  X(MSG_APPLICATION_NOSOUNDDEVICE, "No sound device could be opened (%s).\rThe captured sound and the alarm sound are not heard until one is connected.\r") \
  X(MSG_MAIN_SNAPSHOTNOTSAVED, "The snapshot could not be saved in the folder %s: %s.") \
  X(MSG_MAIN_RECORDINGNOTNOTED, "The recording under way could not be noted in %s: %s. Should the program end before the recording does, the next start will not finish it.") \
  X(MSG_MAIN_RECORDINGNOTESTOOLARGE, "%s is %s, far larger than any note of recordings under way this program writes, so it was not read and no recording is finished from it.\rThe file is kept as %s.") \
  X(MSG_MAIN_RECORDINGNOTESNOTAFILE, "%s is not the program's note of recordings under way (a link, a pipe, a device or a folder stands under its name), so it was not read and no recording is finished from it.\rIt is kept as %s.") \
  X(MSG_MAIN_NOTEDFILESLEFTALONE, "%s names files as recordings this program had under way, but they are not the files it noted there, or they lie outside its data folders, so they were left as they are:\r%s") \
  X(MSG_MAIN_MOREFILESLEFTALONE, "and %s more") \
  X(MSG_MAIN_FOLDERNOTWRITABLE, "Cannot record into the folder %s: %s.\rChoose another album or storage folder, or make this one writable.") \
  X(MSG_MAIN_MOTIONNEEDSAVI, "recording on motion records AVI files only; choose %s → %s → %s → %s") \
  X(MSG_MAIN_RECORDINGNOTSTARTED, "The recording could not start: %s.") \
  X(MSG_MAIN_PICTUREUNREADABLE, "The picture %s cannot be read.") \
  X(MSG_MAIN_VIDEOUNREADABLE, "The video %s cannot be read.") \
  X(MSG_MAIN_RECORDINGKEPT, "The recording could not be finished: %s.\rWhat was recorded is kept in %s.") \
  X(MSG_MAIN_RECORDINGSRECOVERED, "The program ended during a recording last time, before it could finish it.\rWhat was recorded is finished and kept as:\r%s") \
  X(MSG_MAIN_NOTHINGRECORDED, "Nothing was recorded: %s.") \
  X(MSG_MAIN_NOPICTURE, "no picture came from the device (a camcorder sends one only while its tape plays)") \
  X(MSG_MAIN_STOPPEDBEFOREPICTURE, "it was stopped before the device's first picture came") \
  X(MSG_MAIN_TAPESTOPPED, "Nothing can be recorded while the tape is stopped: the camcorder sends no picture. Play the tape first (DV Command, then Play), then press Start.") \
  X(MSG_MAIN_TAPESTOPPEDSNAPSHOT, "No snapshot can be taken while the tape is stopped: the camcorder sends no picture. Play the tape first (DV Command, then Play), then press Snapshot.") \
  X(MSG_MAIN_NATIVEDV, "Record in native format is ticked: the camcorder's DV stream goes to the file as it comes, so the compression mode On The Fly does not apply to it and the file is DV. To compress it, untick Record in native format or choose the compression mode After Capture.") \
  X(MSG_MAIN_NOCOMPANION, "No picture could be saved beside the recording as %s: %s.") \
  X(MSG_MAIN_DISKFULL, "The disk that holds %s is full: the recording was stopped.\rWhat was recorded up to then is kept.") \
  X(MSG_MAIN_KEPTUNCOMPRESSED, "It is kept uncompressed, as it was captured (%s MB).") \
  X(MSG_MAIN_COMPRESSEDATNEXTSTART, "It is compressed at the next start once its disk has %s MB free.") \
  X(MSG_MAIN_DISKFULLKEPT, "The disk that holds %s is full: the recording was stopped.\rWhat was recorded up to then is kept in %s.") \
  X(MSG_MAIN_DISKFULLCOMPRESSING, "The disk that holds %s became full while the stopped recording was compressed.\rThe whole recording is kept in %s.") \
  X(MSG_MAIN_DEVICELOST, "The capture device %s was disconnected.\rConnect it again, then press Connect.") \
  X(MSG_MAIN_FOLDERREMOVED, "The folder %s was removed while recording.\rIt was made again, and what was recorded is kept there.") \
  X(IDS_MAIN_BUTTON_CLOSE, "Close") \
  X(IDS_MAIN_BUTTON_FILEBROWSE, "Browse Files") \
  X(IDS_MAIN_BUTTON_TVTUNERCAPTURE, "TV Tuner Capture") \
  X(IDS_MAIN_BUTTON_OTHERDEVICECAPTURE, "Other Device Capture") \
  X(IDS_MAIN_BUTTON_DVCAPTURE, "DV Capture") \
  X(IDS_MAIN_BUTTON_EMAIL, "E-mail") \
  X(IDS_MAIN_BUTTON_SETTINGS, "Settings") \
  X(IDS_MAIN_BUTTON_SHOWALL, "Show All") \
  X(IDS_MAIN_BUTTON_SHOWIMAGE, "Pictures") \
  X(IDS_MAIN_BUTTON_SHOWVIDEO, "Videos") \
  X(IDS_MAIN_BUTTON_STOP, "Stop") \
  X(IDS_MAIN_BUTTON_DEVICESETTING, "Device Setting") \
  X(IDS_MAIN_BUTTON_FULLSCREEN, "Full Screen") \
  X(IDS_MAIN_BUTTON_CONNECT, "Connect") \
  X(IDS_MAIN_BUTTON_DISCONNECT, "Disconnect") \
  X(IDS_MAIN_BUTTON_STARTPAGE, "Start Page") \
  X(IDS_MAIN_BUTTON_PRINT, "Print") \
  X(IDS_MAIN_BUTTON_MIN, "Minimize") \
  X(IDS_MAIN_BUTTON_HELP, "Help") \
  X(IDS_MAIN_BUTTON_DELETEPATH, "Delete Album") \
  X(IDS_MAIN_BUTTON_NEWPATH, "New Album") \
  X(IDS_MAIN_BUTTON_RENAMEPATH, "Rename Album") \
  X(IDS_MAIN_BUTTON_CAPTURESETTING, "Capture Setting") \
  X(IDS_MAIN_BUTTON_STARTRECORDING, "Start") \
  X(IDS_MAIN_BUTTON_STOPRECORDING, "Stop") \
  X(IDS_MAIN_BUTTON_SHOTFRAME, "Snapshot") \
  X(IDS_MAIN_BUTTON_DVCOMMAND, "DV Command") \
  X(IDS_MAIN_BUTTON_HEAD, "First") \
  X(IDS_MAIN_BUTTON_END, "Last") \
  X(IDS_MAIN_BUTTON_BACK, "Previous") \
  X(IDS_MAIN_BUTTON_PAUSE, "Pause") \
  X(IDS_MAIN_BUTTON_PLAY, "Play") \
  X(IDS_MAIN_BUTTON_REWINDS, "Rewind") \
  X(IDS_MAIN_BUTTON_FASTFORWARDS, "Fast Forward") \
  X(IDS_MAIN_LABEL_WHATTODO, "What do you want to do ?") \
  X(IDS_MAIN_LABEL_EXPLAIN, "Ready!") \
  X(IDS_MAIN_LABEL_DVEXPLAIN, "Capture video and image from DV") \
  X(IDS_MAIN_LABEL_DVPLAYHINT, "No picture? The camcorder shows its tape only while it plays: DV Command, then Play.") \
  X(IDS_MAIN_LABEL_TVEXPLAIN, "Capture video and image from TV Tuner.") \
  X(IDS_MAIN_LABEL_OTHERDEVICEEXPLAIN, "Capture video and image from other device like WebCam.") \
  X(IDS_MAIN_LABEL_BROWSEFILEEXPLAIN, "Browse and edit recorded media files.") \
  X(IDS_MAIN_LABEL_NAVIGATE, "Navigate") \
  X(IDS_MAIN_MENU_TVCAPTURE, "DV Capture") \
  X(IDS_MAIN_MENU_TVTUNERCAPTURE, "TV Tuner Capture") \
  X(IDS_MAIN_MENU_OTHERDEVICECAPTURE, "Other Device Capture") \
  X(IDS_MAIN_MENU_FILEBROWSE, "Browse Files") \
  X(IDS_MAIN_MENU_DVPLAY, "Play") \
  X(IDS_MAIN_MENU_DVSTOP, "Stop") \
  X(IDS_MAIN_MENU_DVFREEZE, "Freeze") \
  X(IDS_MAIN_MENU_DVTHAW, "Thaw") \
  X(IDS_MAIN_MENU_DVFF, "Ff") \
  X(IDS_MAIN_MENU_DVREW, "Rew") \
  X(IDS_MAIN_MENU_DVRECORD, "Record") \
  X(IDS_MAIN_MENU_DVRECORDFREEZE, "RecordFreeze") \
  X(IDS_MAIN_MENU_DVRECORDSTROBE, "RecordStrobe") \
  X(IDS_MAIN_MENU_DVSTEPFWD, "StepFwd") \
  X(IDS_MAIN_MENU_DVSTEPREV, "StepRev") \
  X(IDS_MAIN_MENU_DVMODESHUTTL, "ModeShuttle") \
  X(IDS_MAIN_MENU_DVPLAYFASTESTFWD, "PlayFastestFwd") \
  X(IDS_MAIN_MENU_DVPLAYSLOWESTFWD, "PlaySlowestFwd") \
  X(IDS_MAIN_MENU_DVPLAYFASTESTREV, "PlayFastestRev") \
  X(IDS_MAIN_MENU_DVPLAYSLOWESTREV, "PlaySlowestRev") \
  X(IDS_MAIN_MENU_COPYFILE, "Copy") \
  X(IDS_MAIN_MENU_DELETEFILE, "Delete") \
  X(IDS_MAIN_MENU_RENAMEFILE, "Rename") \
  X(IDS_MAIN_MENU_REFRESHFILELIST, "Refresh") \
  X(IDS_MAIN_MENU_OPENFILE, "Open") \
  X(IDS_MAIN_MENU_PLAYFILE, "Play") \
  X(IDS_MAIN_MENU_SELECTDVCAPTURE, "DV Capture Files") \
  X(IDS_MAIN_MENU_SELECTTVTUNERCAPTURE, "TV Tuner Capture Files") \
  X(IDS_MAIN_MENU_SELECTOTHERDEVICECAPTURE, "Other Device Capture Files") \
  X(IDS_MAIN_MENU_HELPCONTENT, "Help Contents") \
  X(IDS_MAIN_MENU_ONLINERESOURCES, "Online Resources") \
  X(IDS_MAIN_MENU_TECHNICALSUPPORT, "Technical Support") \
  X(IDS_MAIN_MENU_ABOUT, "About") \
  X(IDS_MAIN_MENU_LANGUAGE, "Language") \
  X(IDS_MAIN_COMBO_PATH_0, "All") \
  X(IDS_MAIN_COMBO_PATH_1, "Default") \
  X(IDS_MAIN_CK_MotionDetection, "Motion Detection") \
  X(IDS_MAIN_BTN_MotinoDetectionSetting, "Motion detection Setting") \
  X(MSG_MAIN_NEWPAHTPREFIX, "New") \
  X(MSG_MAIN_PATHNOTEXIST, "StoragePath Not Exist.\rIt will use the default path") \
  X(MSG_MAIN_CREATEPATHFAILED, "Create new item failed!") \
  X(MSG_MAIN_SENDEMAILFAILED, "Send Email Failed!") \
  X(MSG_MAIN_COMPELETEDPERCENT, "%  completed...") \
  X(IDS_CAMERASETTING_TITLE, "Camera Setting") \
  X(IDS_CAMERASETTING_LABEL_ZOOM, "Zoom") \
  X(IDS_CAMERASETTING_LABEL_PAN, "Pan") \
  X(IDS_CAMERASETTING_LABEL_TILT, "Tilt") \
  X(IDS_CAMERASETTING_LABEL_ROLL, "Roll") \
  X(IDS_CAMERASETTING_LABEL_EXPOSURE, "Exposure") \
  X(IDS_CAMERASETTING_LABEL_IRIS, "Iris") \
  X(IDS_CAMERASETTING_LABEL_FOCUS, "Focus") \
  X(IDS_CAMERASETTING_CHECK_AUTO, "Auto") \
  X(IDS_CAMERASETTING_GROUP_CAMERACONTROL, "Camera Control") \
  X(IDS_CAMERASETTING_BUTTON_DEFAULT, "Default") \
  X(IDS_CAMERASETTING_BUTTON_CLOSE, "Close") \
  X(IDS_VIDEOQUALITY_TITLE, "Video Quality") \
  X(IDS_VIDEOQUALITY_LABEL_BRIGHTNESS, "Brightness") \
  X(IDS_VIDEOQUALITY_LABEL_CONTRAST, "Contrast") \
  X(IDS_VIDEOQUALITY_LABEL_HUE, "Hue") \
  X(IDS_VIDEOQUALITY_LABEL_SATURATION, "Saturation") \
  X(IDS_VIDEOQUALITY_LABEL_SHARPNESS, "Sharpness") \
  X(IDS_VIDEOQUALITY_LABEL_GAMMA, "Gamma") \
  X(IDS_VIDEOQUALITY_LABEL_WHITEBAR, "White bal") \
  X(IDS_VIDEOQUALITY_LABEL_GAIN, "Gain") \
  X(IDS_VIDEOQUALITY_CHECK_AUTO, "Auto") \
  X(IDS_VIDEOQUALITY_GROUP_VIDEOQUALITY, "Video Quality") \
  X(IDS_VIDEOQUALITY_BUTTON_DEFAULT, "Default") \
  X(IDS_VIDEOQUALITY_BUTTON_CLOSE, "Close") \
  X(IDS_DEVICESETTING_TITLE, "Device Setting") \
  X(IDS_DEVICESETTING_GENERAL_CAPTION, "General") \
  X(IDS_DEVICESETTING_TVTUNER_CAPTION, "TV Tuner") \
  X(IDS_DEVICESETTING_BUTTON_OK, "OK") \
  X(IDS_DEVICESETTING_BUTTON_CANCEL, "Cancel") \
  X(IDS_DEVICESETTING_GENERAL_LABEL_VIDEODEVICE, "Video Device") \
  X(IDS_DEVICESETTING_GENERAL_LABEL_FRAMERATE, "Frame Rate") \
  X(IDS_DEVICESETTING_GENERAL_LABEL_VIDEOINPUT, "Video Input") \
  X(IDS_DEVICESETTING_GENERAL_LABEL_ANOLOGVIDEOSTANDARD, "Analog Video Standard") \
  X(IDS_DEVICESETTING_GENERAL_LABEL_VIDEOINPUTSIZE, "Video Input Size") \
  X(IDS_DEVICESETTING_GENERAL_LABEL_AUDIODEVICE, "Audio Device") \
  X(IDS_DEVICESETTING_GENERAL_LABEL_AUDIOINPUT, "Audio Input") \
  X(IDS_DEVICESETTING_GENERAL_LABEL_AUDIOINPUTLEVEL, "Audio Input Level") \
  X(IDS_DEVICESETTING_GENERAL_LABEL_AUDIOINPUTBALANCE, "Audio Input Balance") \
  X(IDS_DEVICESETTING_GENERAL_LABEL_VIDEOSUBTYPE, "Video Sub Type") \
  X(IDS_DEVICESETTING_GENERAL_BUTTON_DEVICEPROPERTY, "Device Property") \
  X(IDS_DEVICESETTING_GENERAL_BUTTON_CAMERAPROPERTY, "Camera Property") \
  X(IDS_DEVICESETTING_GENERAL_BUTTON_VIDEOSETTING, "Video Setting") \
  X(IDS_DEVICESETTING_GENERAL_BUTTON_STREAMSETTING, "Stream Setting") \
  X(IDS_DEVICESETTING_GENERAL_GROUP_VIDEODEVICESETTING, "Video Device Setting") \
  X(IDS_DEVICESETTING_GENERAL_GROUP_AUDIODEVICESETTING, "Audio Device Setting") \
  X(IDS_DEVICESETTING_GENERAL_COMBO_VIDEODEVICE_NONE, "None") \
  X(IDS_DEVICESETTING_GENERAL_COMBO_VIDEOINPUT_NONE, "None") \
  X(IDS_DEVICESETTING_GENERAL_COMBO_ANALOGVIDEOSTANDARD_NONE, "None") \
  X(IDS_DEVICESETTING_GENERAL_COMBO_VIDEOINPUTSIZE_NONE, "None") \
  X(IDS_DEVICESETTING_GENERAL_COMBO_VIDEOSUBTYPE_NONE, "None") \
  X(IDS_DEVICESETTING_GENERAL_COMBO_AUDIODEVICE_NONE, "None") \
  X(IDS_DEVICESETTING_GENERAL_COMBO_AUDIOINPUT_NONE, "None") \
  X(IDS_DEVICESETTING_TVTUNER_LABEL_CHANNEL, "Channel") \
  X(IDS_DEVICESETTING_TVTUNER_LABEL_FREQUENCY, "Frequency") \
  X(IDS_DEVICESETTING_TVTUNER_LABEL_COUNTRYCODE, "Country Code") \
  X(IDS_DEVICESETTING_TVTUNER_LABEL_CHANNELINFO, "Channel: %d To %d") \
  X(IDS_DEVICESETTING_TVTUNER_BUTTON_STARTSCAN, "Start Scan") \
  X(IDS_DEVICESETTING_TVTUNER_BUTTON_STOPSCAN, "Stop Scan") \
  X(IDS_DEVICESETTING_TVTUNER_BUTTON_APPLY, "Apply") \
  X(IDS_DEVICESETTING_TVTUNER_BUTTON_CLEAR, "Clear") \
  X(IDS_DEVICESETTING_TVTUNER_GROUP_FREQUENCYOVERRIDE, "Frequency Override") \
  X(IDS_DEVICESETTING_TVTUNER_GROUP_TVINPUTTYPE, "TV Input Type") \
  X(IDS_DEVICESETTING_TVTUNER_GROUP_TVINPUTTYPE_0, "Cable") \
  X(IDS_DEVICESETTING_TVTUNER_GROUP_TVINPUTTYPE_1, "Antenna") \
  X(IDS_DEVICESETTING_TVTUNER_CHECK_FREQUENCYOVERRIDE, "Frequency Override") \
  X(MSG_DEVICESETTING_TVTUNER_SCANCOMPELETED, "Scan Completed") \
  X(MSG_DEVICESETTING_TVTUNER_AUDIOFREQUENCY, "Audio Frequency") \
  X(MSG_DEVICESETTING_TVTUNER_VIDEOFREQUENCY, "Video Frequency") \
  X(MSG_DEVICESETTING_SIZENOTSTANDARD, "The video size %s cannot be used with %s: the device gives %s pictures, so snapshots and recordings are made at that size.\rChoose another video size or another analog video standard.") \
  X(MSG_DEVICESETTING_SIZENOTTAKEN, "The video size %s cannot be used with this device: it gives %s pictures, so snapshots and recordings are made at that size.\rChoose another video size.") \
  X(IDS_CAPTURESETTING_TITLE, "Capture Setting") \
  X(IDS_CAPTURESETTING_CHECK_ENABLEAUTOSHOTFRAME, "Enable Auto Shot Frame") \
  X(IDS_CAPTURESETTING_CHECK_ENABLEOVERLAY, "Enable Overlay") \
  X(IDS_CAPTURESETTING_CHECK_ENABLEAUDIORECORDING, "Enable Audio Recording") \
  X(IDS_CAPTURESETTING_CHECK_ENABLEAUDIORENDERING, "Enable Audio Rendering") \
  X(IDS_CAPTURESETTING_CHECK_RECORDINNATIVE, "Record in native format") \
  X(IDS_CAPTURESETTING_BUTTON_OK, "OK") \
  X(IDS_CAPTURESETTING_BUTTON_CANCEL, "Cancel") \
  X(IDS_CAPTURESETTING_BUTTON_VOLUMERESET, "Reset") \
  X(IDS_CAPTURESETTING_BUTTON_BALANCERESET, "Reset") \
  X(IDS_CAPTURESETTING_BUTTON_BROWSE, "Browse...") \
  X(IDS_CAPTURESETTING_GENERAL, "General") \
  X(IDS_CAPTURESETTING_GROUP_STORAGEPATH, "Capture Storage Path") \
  X(IDS_CAPTURESETTING_GROUP_VOLUME, "Volume") \
  X(IDS_CAPTURESETTING_GROUP_BALANCE, "Balance") \
  X(IDS_CAPTURESETTING_BROWSEDIALOG_TITLE, "Please choose the storage path for captured media files") \
  X(IDS_ASFSETTING_TITLE, "ASF Setting") \
  X(IDS_ASFSETTING_LABEL_INFO, "(-1 = Use default or profile value)") \
  X(IDS_ASFSETTING_LABEL_VIDEOWIDTH, "Video Width") \
  X(IDS_ASFSETTING_LABEL_VIDEOHEIGHT, "Video Height") \
  X(IDS_ASFSETTING_LABEL_VIDEOBITRATE, "Video Bit Rate") \
  X(IDS_ASFSETTING_LABEL_KEYFRAMESPACING, "Key Frame Spacing") \
  X(IDS_ASFSETTING_LABEL_VIDEOQUANLITY, "Video Quality") \
  X(IDS_ASFSETTING_LABEL_AUDIOCHANNELS, "Audio Channels") \
  X(IDS_ASFSETTING_LABEL_DEINTERLACE, "Deinterlace") \
  X(IDS_ASFSETTING_LABEL_INDEXOFPROFILE, "Index of current profile: (-1 = disabled)") \
  X(IDS_ASFSETTING_BUTTON_OK, "OK") \
  X(IDS_ASFSETTING_BUTTON_CANCEL, "Cancel") \
  X(IDS_ASFSETTING_BUTTON_SHOWPROFILELIST, "Show Profile List") \
  X(IDS_ASFSETTING_CHECK_FIXFRAMERATE, "Fix Frame Rate") \
  X(IDS_ASFSETTING_GROUP_ASFSETTING, "ASF Setting") \
  X(IDS_ASFSETTING_GROUP_ASFPROFILE, "ASF Profile") \
  X(IDS_ASFSETTING_COMBO_DEINTERLACE_0, "Not Interlaced") \
  X(IDS_ASFSETTING_COMBO_DEINTERLACE_1, "Deinterlace Normal") \
  X(IDS_ASFSETTING_COMBO_DEINTERLACE_2, "Deinterlace Half Size") \
  X(IDS_ASFSETTING_COMBO_DEINTERLACE_3, "Deinterlace Half Size Double Rate") \
  X(IDS_ASFSETTING_COMBO_DEINTERLACE_4, "Deinterlace Inverse Telecine") \
  X(IDS_ASFSETTING_COMBO_DEINTERLACE_5, "Deinterlace Vertical Half Size Double Rate") \
  X(IDS_RENAME_TITLE, "Rename") \
  X(IDS_RENAME_BUTTON_OK, "OK") \
  X(IDS_RENAME_BUTTON_CANCEL, "Cancel") \
  X(MSG_RENAME_RENAMEFAILED, "Rename Failed!") \
  X(MSG_DVWARNING_INFORMATION, "DV device can not find, please check the device is connected successfully!") \
  X(MSG_TVWARNING_INFORMATION, "TV device can not find, please check the device is connected successfully!") \
  X(MSG_ODWARNING_INFORMATION, "Device can not find, please check the device is connected successfully!") \
  X(IDS_ABOUTFORM_Title, "About") \
  X(IDS_ABOUTFORM_LABEL_Warning, "This program is protected by copyright law.") \
  X(IDS_ABOUTFORM_BUTTON_Ok, "OK") \
  X(IDS_WAITING_LABEL_INFO, "Waiting...") \
  X(IDS_SETTING_TITLE, "Setting") \
  X(IDS_SETTING_BUTTON_OK, "OK") \
  X(IDS_SETTING_BUTTON_CANCEL, "Cancel") \
  X(IDS_SETTING_BUTTON_APPLY, "Apply") \
  X(IDS_SETTING_CODEC_CAPTION, "Codec") \
  X(IDS_SETTING_SHOTFRAME_CAPTION, "Shot Frame") \
  X(IDS_SETTING_OVERLAY_CAPTION, "Overlay") \
  X(IDS_SETTING_VIDEOEFFECT_CAPTION, "Video Effect") \
  X(IDS_SETTING_CODEC_LABEL_VIDEOCODEC, "Video Codec") \
  X(IDS_SETTING_CODEC_LABEL_AUDIOCODEC, "Audio Codec") \
  X(IDS_SETTING_CODEC_LABEL_AUDIOFORMAT, "Audio Format") \
  X(IDS_SETTING_CODEC_COMBO_AUDIOFORMAT_0, "Default") \
  X(IDS_SETTING_CODEC_BUTTON_VIDEOCODECSETTING, "Setting...") \
  X(IDS_SETTING_CODEC_BUTTON_AUDIOCODECSETTING, "Setting...") \
  X(IDS_SETTING_CODEC_BUTTON_ASFSETTING, "ASF Setting...") \
  X(IDS_SETTING_CODEC_CHECK_ENABLEVIDEOCOMPRESSION, "Enable Video Compression") \
  X(IDS_SETTING_CODEC_CHECK_ENABLEAUDIOCOMPRESSION, "Enable Audio Compression") \
  X(IDS_SETTING_CODEC_GROUP_COMPRESSIONMODE, "Compression Mode") \
  X(IDS_SETTING_CODEC_GROUP_COMPRESSIONMODE_0, "No") \
  X(IDS_SETTING_CODEC_GROUP_COMPRESSIONMODE_1, "On The Fly") \
  X(IDS_SETTING_CODEC_GROUP_COMPRESSIONMODE_2, "After Capture") \
  X(IDS_SETTING_CODEC_GROUP_CODECTYPE, "Codec Type") \
  X(IDS_SETTING_CODEC_GROUP_CODECTYPE_0, "AVI/MPEG") \
  X(IDS_SETTING_CODEC_GROUP_CODECTYPE_1, "ASF") \
  X(IDS_SETTING_CODEC_GROUP_AVIMPEG, "AVI/MPEG") \
  X(IDS_SETTING_SHOTFRAME_LABEL_PREFIX, "Prefix") \
  X(IDS_SETTING_SHOTFRAME_LABEL_FRAMESEACHTIME, "Number of frames to capture each time") \
  X(IDS_SETTING_SHOTFRAME_LABEL_AUTOSHOTINTERVAL, "Auto shot frame interval (seconds)") \
  X(IDS_SETTING_SHOTFRAME_LABEL_FRAMESTOSKIP, "Number of frames to skip on each capture") \
  X(IDS_SETTING_SHOTFRAME_BUTTON_RESET, "Reset") \
  X(IDS_SETTING_SHOTFRAME_GROUP_FILENAMESGENERATED, "File Names Generated") \
  X(IDS_SETTING_SHOTFRAME_GROUP_SHOTFRAMECAPTURE, "Shot Frame Capture") \
  X(IDS_SETTING_SHOTFRAME_GROUP_PICTURETYPE, "Picture Type") \
  X(IDS_SETTING_SHOTFRAME_GROUP_PICTURETYPE_0, "BMP (Bitmap)") \
  X(IDS_SETTING_SHOTFRAME_GROUP_PICTURETYPE_1, "JPG (Jpeg)") \
  X(IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT, "Bitmap Format") \
  X(IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_0, "Default") \
  X(IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_1, "RGB24") \
  X(IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_2, "RGB32") \
  X(IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_3, "RGB565") \
  X(IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_4, "RGB555") \
  X(IDS_SETTING_SHOTFRAME_GROUP_BITMAPFORMAT_5, "RGB8") \
  X(IDS_SETTING_SHOTFRAME_GROUP_PICTURESIZE, "Picture Size") \
  X(IDS_SETTING_SHOTFRAME_FILEPREFIX, "File") \
  X(IDS_SETTING_OVERLAY_LABEL_TEXTLEFT, "Left") \
  X(IDS_SETTING_OVERLAY_LABEL_TEXTTOP, "Top") \
  X(IDS_SETTING_OVERLAY_LABEL_WIDTH, "Width") \
  X(IDS_SETTING_OVERLAY_LABEL_BITMAPLEFT, "Left") \
  X(IDS_SETTING_OVERLAY_LABEL_BITMAPTOP, "Top") \
  X(IDS_SETTING_OVERLAY_BUTTON_BITMAPRESET, "Reset") \
  X(IDS_SETTING_OVERLAY_BUTTON_BROWSE, "Browse...") \
  X(IDS_SETTING_OVERLAY_CHECK_TEXTTRANSPARENT, "Transparent") \
  X(IDS_SETTING_OVERLAY_CHECK_BITMAPTRANSPARENT, "Transparent") \
  X(IDS_SETTING_OVERLAY_GROUP_TEXTOVERLAY, "Text Overlay") \
  X(IDS_SETTING_OVERLAY_GROUP_TEXTALIGN, "Text Align") \
  X(IDS_SETTING_OVERLAY_GROUP_TEXTALIGN_0, "Left") \
  X(IDS_SETTING_OVERLAY_GROUP_TEXTALIGN_1, "Center") \
  X(IDS_SETTING_OVERLAY_GROUP_TEXTALIGN_2, "Right") \
  X(IDS_SETTING_OVERLAY_GROUP_BITMAPOVERLAY, "Bitmap Overlay") \
  X(IDS_SETTING_OVERLAY_GROUP_BITMAPSIZE, "Size") \
  X(IDS_SETTING_VIDEOEFFECT_LABEL_BRIGHT, "Bright") \
  X(IDS_SETTING_VIDEOEFFECT_LABEL_CONTRAST, "Contrast") \
  X(IDS_SETTING_VIDEOEFFECT_LABEL_SATURATION, "Saturation") \
  X(IDS_SETTING_VIDEOEFFECT_LABEL_HUE, "Hue") \
  X(IDS_SETTING_VIDEOEFFECT_BUTTON_RESETALL, "Reset All") \
  X(IDS_SETTING_VIDEOEFFECT_CHECK_FLIPVERTICAL, "Flip Vertical") \
  X(IDS_SETTING_VIDEOEFFECT_CHECK_GREYCOLOR, "Grey Color") \
  X(IDS_SETTING_VIDEOEFFECT_CHECK_FLIPHORIZONTAL, "Flip Horizontal") \
  X(IDS_SETTING_VIDEOEFFECT_CHECK_INVERTCOLOR, "Invert Color") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_IMAGEADJUST, "Image Adjust") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION, "Rotation") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_0, "0") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_1, "90") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_2, "180") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_3, "270") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_4, "Mirror 0") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_5, "Mirror 90") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_6, "Mirror 180") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_ROTATION_7, "Mirror 270") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_DEINTERLACE, "Deinterlace") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_DEINTERLACE_0, "Disabled") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_DEINTERLACE_1, "Half Size") \
  X(IDS_SETTING_VIDEOEFFECT_GROUP_DEINTERLACE_2, "Full Size") \
  X(MSG_SETTING_OVERLAY_OPENIMAGEFILE, "Open image file") \
  X(MSG_SETTING_NUMBERNEEDED, "%s needs a whole number.\rType one, or press Cancel to keep the settings as they were.") \
  X(IDS_SETTINGS_AUDIO_SHOT, "Auto Shot") \
  X(IDS_SETTINGS_OVERLAY, "Overlay") \
  X(IDS_SETTINGS_AUDIO_SETTINGS, "Audio Settings") \
  X(IDS_SETTINGS_NATIVE_FORMAT, "Native Format") \
  X(IDS_ASFSETTINGS_THEASF, "(The ASF settings on the left supersedes the profile values)") \
  X(IDS_DEVICE_SETTINGS_VIDEO_INPUT_SETTINGS, "Video Input Setting") \
  X(IDS_DEVICE_SETTINGS_VIDEO_FRAME_RATE, "Video Frame Rate") \
  X(IDS_DEVICE_SETTINGS_OTHER_SETTINGS, "Other Setting") \
  X(IDS_MOTIONDETECTION_FcTree_AlarmSetting, "Alarm Setting") \
  X(IDS_MOTIONDETECTION_FcTree_sensitivity, "Sensitivity") \
  X(IDS_MOTIONDETECTION_FcTree_AlarmMode, "Alarm Mode") \
  X(IDS_MOTIONDETECTION_Fctree_SavePicture, "Save Picture") \
  X(IDS_MOTIONDETECTION_Fctree_SendEmail, "Send Email") \
  X(IDS_MOTIONDETECTION_Fctree_playSound, "Play Sound") \
  X(IDS_MOTIONDETECTION_Fctree_RunProgram, "Run Program") \
  X(IDS_MOTIONDETECTION_Fctree_RecordVideo, "Record Video") \
  X(IDS_MOTIONDETECTION_Fctree_FTPUpload, "FTP Upload") \
  X(IDS_MOTIONDETECTION_Fctree_WriteLog, "Write Log") \
  X(IDS_MOTIONDETECTION_Sensitivity_grp_SensitivitySettings, "Sensitivity Setting") \
  X(IDS_MOTIONDETECTION_Sensitivity_grp_AlarmLine, "Alarm Line") \
  X(IDS_MOTIONDETECTION_Sensitivity_grp_Sensitivity, "Sensitivity") \
  X(IDS_MOTIONDETECTION_Sensitivity_lbl_SensitivityHint, "Low                       High") \
  X(IDS_MOTIONDETECTION_Sensitivity_grp_AlarmDelay, "Alarm Delay") \
  X(IDS_MOTIONDETECTION_AlarmMode_grp_AlarmMode, "Alarm Mode Setting") \
  X(IDS_MOTIONDETECTION_rbtn_SaveEachPicture, "Save Each Picture") \
  X(IDS_MOTIONDETECTION_rbtn_AlternationSave, "Alternation Save") \
  X(IDS_MOTIONDETECTION_grp_PictureSaveFormat, "Picture  Format") \
  X(IDS_MOTIONDETECTION_grp_PictureSavePath, "Picture Save Path") \
  X(IDS_MOTIONDETECTION_btn_Browse, "Browse") \
  X(IDS_MOTIONDETECTION_btn_OpenDirectory, "Open Directory") \
  X(IDS_MOTIONDETECTION_lbl_SecondsSaveAPicture, "Seconds Save a Picture") \
  X(IDS_MOTIONDETECTION_lbl_SendTo, "Send To:") \
  X(IDS_MOTIONDETECTION_lbl_CC, "CC:") \
  X(IDS_MOTIONDETECTION_lbl_BCC, "BCC:") \
  X(IDS_MOTIONDETECTION_lbl_Subject, "Subject:") \
  X(IDS_MOTIONDETECTION_lbl_Body, "Body") \
  X(IDS_MOTIONDETECTION_rbtn_DefaultAccounts, "Default Accounts") \
  X(IDS_MOTIONDETECTION_rbtn_CustomAccounts, "Custom Accounts") \
  X(IDS_MOTIONDETECTION_grp_CustomAccounts, "Custom Accounts Setting") \
  X(IDS_MOTIONDETECTION_lbl_MailSMTP, "Mail SMTP:") \
  X(IDS_MOTIONDETECTION_lbl_Port, "Port") \
  X(IDS_MOTIONDETECTION_SendPersonAddress, "Send From") \
  X(IDS_MOTIONDETECTION_lbl_Accounts, "Accounts:") \
  X(IDS_MOTIONDETECTION_lbl_Password, "Password") \
  X(IDS_MOTIONDETECTION_ck_SMTPServerIdentityValidate, "Server Identity Validate") \
  X(IDS_MOTIONDETECTION_lbl_MailSendAlternation, "Mail Send Alternation time(sec):") \
  X(IDS_MOTIONDETECTION_lbl_SendPictureNumOnce, "Once Send Max Num of Picture") \
  X(IDS_MOTIONDETECTION_rbtn_SendPicture, "Send Picture") \
  X(IDS_MOTIONDETECTION_rbtn_OnlyHint, "Only Hint") \
  X(IDS_MOTIONDETECTION_btn_TestMail, "Test Mail") \
  X(IDS_MOTIONDETECTION_lbl_OutLookSendMailHint, "The mail goes to this computer's own mail program\r(sendmail), which sends it with the account set up\rthere. Set that account up first, or choose Custom\rAccounts to send through an SMTP server of your own.") \
  X(IDS_MOTIONDETECTION_grp_SelectSound, "Select Sound") \
  X(IDS_MOTIONDETECTION_btn_TestSound, "Test Sound") \
  X(IDS_MOTIONDETECTION_ck_RunOnce, "Run Once") \
  X(IDS_MOTIONDETECTION_grp_SelectProgram, "Select Program") \
  X(IDS_MOTIONDETECTION_btn_SelectProgram, "...") \
  X(IDS_MOTIONDETECTION_lbl_RunParameter, "Run Parameter:") \
  X(IDS_MOTIONDETECTION_rbtn_MonitoringBeganRecording, "A  monitoring  detection began recording") \
  X(IDS_MOTIONDETECTION_rbtn_WarningLineStartRecording, "Warning line to start recording") \
  X(IDS_MOTIONDETECTION_ck_NoMotionStopRecording, "No Motion ") \
  X(IDS_MOTIONDETECTION_grp_DiskInfo, "Disk Information") \
  X(IDS_MOTIONDETECTION_grp_VideoSavePath, "Video Save Path") \
  X(IDS_MOTIONDETECTION_lbl_Second, "Second stop Recording.") \
  X(IDS_MOTIONDETECTION_MSGBOX_MAILFORMATERROR, "Mail Address Format Error,Please reset!") \
  X(IDS_MOTIONDETECTION_MAILBODYHINT, " happen Alarm!") \
  X(IDS_MOTIONDETECTION_SENDINGEMAIL, "Sending e-mail...") \
  X(IDS_MOTIONDETECTION_AWAITINGREPLY, "Sent; waiting for the server to confirm...") \
  X(IDS_MOTIONDETECTION_SENDMAILFAIL, "Send an e-mail failure!") \
  X(IDS_MOTIONDETECTION_SENDSUCCESS, "Send success") \
  X(IDS_MOTIONDETECTION_TESTMAILSENT, "The test mail was sent to %s through %s.") \
  X(IDS_MOTIONDETECTION_CONNECTINGSERVER, "Connecting to the server！") \
  X(IDS_MOTIONDETECTION_CONNECTINGSUCCESSFUL, "Connecting successful!") \
  X(IDS_MOTIONDETECTION_MSGBOX_FILENOTEXIST, "File does not exist!") \
  X(IDS_MOTIONDETECTION_FreeSpace, ":Free Space  %d MB") \
  X(IDS_MOTIONDETECTION_grp_FTPSetting, "FTP Setting") \
  X(IDS_MOTIONDETECTION_lbl_HostAddress, "Host Address(IP):") \
  X(IDS_MOTIONDETECTION_lbl_FTPPort, "FTP Port:") \
  X(IDS_MOTIONDETECTION_lbl_FTPAccountName, "Account Name:") \
  X(IDS_MOTIONDETECTION_lbl_FTPPassWord, "PassWord:") \
  X(IDS_MOTIONDETECTION_lbl_Folder, "Folder:") \
  X(IDS_MOTIONDETECTION_rbtn_ContinuedUpload, "Continued to upload") \
  X(IDS_MOTIONDETECTION_rbtn_IntervalUpload, "Each interval") \
  X(IDS_MOTIONDETECTION_lbl_UploadTime, " seconds to upload a picture") \
  X(IDS_MOTIONDETECTION_rbtn_OnlyUploadPicture, "Just upload a picture alarm") \
  X(IDS_MOTIONDETECTION_BODY, "then alarm is touch off !") \
  X(IDS_MOTIONDETECTION_FTPCONNECTFAIL, "Failure to connect to the FTP server,\rplease check the FTP settings!") \
  X(IDS_MOTIONDETECTION_FTPUPLOADFAIL, "Upload Fail !") \
  X(IDS_MOTIONDETECTION_CONNECTSERVERFAIL, "Connecting mail server, please check mail settings!") \
  X(IDS_MOTIONDETECTION_MAILDELETEFAIL, "Cannot delete the sent picture !") \
  X(IDS_MOTIONDETECTION_SENDMAILOFF, "Send Email is off until the program starts again: the pictures queued before the failure stay queued, and later alarms queue none. To send the queued pictures, tick Send Email again under Alarm Mode in the motion detection settings.") \
  X(IDS_MOTIONDETECTION_FTPUPLOADOFF, "FTP Upload is off until the program starts again: the pictures queued before the failure stay queued, and later alarms queue none. To upload the queued pictures, tick FTP Upload again under Alarm Mode in the motion detection settings.") \
  X(IDS_MOTIONDETECTION_FTPDELETEFAIL, "Cannot delete the uploaded picture !") \
  X(IDS_MOTIONDETECTION_FTPFOLDERFAIL, "Cannot use the FTP folder !") \
  X(IDS_MOTIONDETECTION_FTPUPLOADRESUMED, "The pictures reach the FTP server again.") \
  X(IDS_MOTIONDETECTION_LOG_DATETIME, "Time:") \
  X(IDS_MOTIONDETECTION_LOG_SENSITIVITY, "Sensitivity:") \
  X(IDS_MOTIONDETECTION_LOG_ALARMLINE, "Alarm Line:") \
  X(IDS_MOTIONDETECTION_LOG_MOTIONRATIO, "Motion Ratio:") \
  X(IDS_MOTIONDETECTION_LOG_DELAYALARMTIME, "Delay Alarm Time:") \
  X(IDS_MOTIONDETECTION_LOG_ALARMMODE, "Alarm Mode:") \
  X(IDS_MOTIONDETECTION_LOG_SAVEPICTURE, "[Save Picture]") \
  X(IDS_MOTIONDETECTION_LOG_PICTUREPATH, "Picture Path:") \
  X(IDS_MOTIONDETECTION_LOG_SENDMAIL, "[Send E-Mail]") \
  X(IDS_MOTIONDETECTION_LOG_SENDTO, "To:") \
  X(IDS_MOTIONDETECTION_LOG_SENDCC, "CC:") \
  X(IDS_MOTIONDETECTION_LOG_SENDBCC, "BCC:") \
  X(IDS_MOTIONDETECTION_LOG_SENDFROM, "From:") \
  X(IDS_MOTIONDETECTION_LOG_SENDMODE, "Send Mode:") \
  X(IDS_MOTIONDETECTION_LOG_PLAYSOUND, "[Play Sound]") \
  X(IDS_MOTIONDETECTION_LOG_SOUNDPATH, "Sound Path:") \
  X(IDS_MOTIONDETECTION_LOG_RunPROGRAM, "[Run Program]") \
  X(IDS_MOTIONDETECTION_LOG_PROGRAMPATH, "Program Path:") \
  X(IDS_MOTIONDETECTION_LOG_PROGRAMFAILED, "Not started:") \
  X(IDS_MOTIONDETECTION_LOG_SOUNDFAILED, "Not played:") \
  X(IDS_MOTIONDETECTION_LOG_RECORDVIDEO, "[Record Video]") \
  X(IDS_MOTIONDETECTION_LOG_VIDEOPATH, "Video Path:") \
  X(IDS_MOTIONDETECTION_LOG_FTPUPLOAD, "[FTP Upload]") \
  X(IDS_MOTIONDETECTION_LOG_FTPSERVER, "FTP Server Address(IP):") \
  X(IDS_MOTIONDETECTION_LOG_UploadFILEPATH, "Upload File Path:") \
  X(IDS_MOTIONDETECTION_ck_SendLogToMail, "Send Log To Mail !") \
  X(IDS_MOTIONDETECTION_grp_LogPath, "Log Path") \
  X(IDS_MOTIONDETECTION_NOSPACE, "Do not have enough space!") \
  X(IDS_MOTIONDETECTION_NOSPACEDETAIL, "%s has %d MB free; %d MB are needed.") \
  X(IDS_MOTIONDETECTION_PROGRAMFAILED, "The alarm program %s could not be started: %s. Alarms go on without it; the alarm log notes each one it missed.") \
  X(IDS_MOTIONDETECTION_SOUNDFAILED, "The alarm sound %s could not be played: %s. Alarms go on without it; the alarm log notes each one it missed.") \
  X(IDS_MOTIONDETECTION_TESTSOUNDFAILED, "The sound %s could not be played: %s.") \
  X(IDS_MOTIONDETECTION_RECORDVIDEOOFF, "Record Video is off for the alarms from now on; once there is room, tick Record Video under Alarm Mode in the motion detection settings to record on alarm again.") \
  X(IDS_MOTIONDETECTION_NOSPACERESERVE, "That is %d MB kept free and %d MB set aside for the recording's capture file.") \
  X(IDS_MOTIONDETECTION_MSGBOX_PATHBYBROWSE, "is not used: please choose the storage folder with the Browse button.")

// clang-format on
