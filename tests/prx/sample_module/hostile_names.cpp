// Names a hostile object can hold, for the packager's messages: an undefined function whose name
// demangles to 2^40 characters (each of its 40 levels a template of two of the level before), and
// one whose name a test replaces with control bytes.
void Deep() asm(
    "_Z1fIJ1AIiE1BIS1_S1_ES2_IS3_S3_ES2_IS4_S4_ES2_IS5_S5_ES2_IS6_S6_ES2_IS7_S7_ES2_IS8_S8_ES2_"
    "IS9_S9_ES2_ISA_SA_ES2_ISB_SB_ES2_ISC_SC_ES2_ISD_SD_ES2_ISE_SE_ES2_ISF_SF_ES2_ISG_SG_ES2_IS"
    "H_SH_ES2_ISI_SI_ES2_ISJ_SJ_ES2_ISK_SK_ES2_ISL_SL_ES2_ISM_SM_ES2_ISN_SN_ES2_ISO_SO_ES2_ISP_"
    "SP_ES2_ISQ_SQ_ES2_ISR_SR_ES2_ISS_SS_ES2_IST_ST_ES2_ISU_SU_ES2_ISV_SV_ES2_ISW_SW_ES2_ISX_SX"
    "_ES2_ISY_SY_ES2_ISZ_SZ_ES2_IS10_S10_ES2_IS11_S11_ES2_IS12_S12_ES2_IS13_S13_ES2_IS14_S14_ES"
    "2_IS15_S15_EEEvv");
extern "C" void ControlBytesGoHere();

void CallHostileNames() {
  Deep();
  ControlBytesGoHere();
}
